// The failure table of README.md, as the remedy tests check it against the
// reports the programs give: each row's fault, applied to a node where A
// dropped carrier and B calls, fails with the report the table names, at
// the location it gives; its caller logs off; and after the remedy, applied
// as a sysop would, the next logon succeeds and reports the offender. For
// a Node as the Bbs of logon_checks.h with run_program (with no arguments)
// and program_not_found, the words of its interpreter for a program it
// cannot find where a test knows them (else nullptr).
#pragma once

#include "support/logon_scenarios.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace nocarrier::testing {

// Whether the table has a row for the report at the location.
inline bool table_names(const std::string &report,
                        const std::string &location) {
  std::istringstream readme(read_file(source_file("README.md")));
  for (std::string row; std::getline(readme, row);)
    if (row.starts_with("| `" + report + "` at ") &&
        row.find(location) < row.find(" | ", 2))
      return true;
  return false;
}

template <class Node> struct Remedy {
  std::string cause;
  std::string report; // "" for a run that ends with 0 and loses the mails
  std::string location;
  std::function<void(Node &)> fault;
  std::function<void(Node &)> remedy;
  std::string program = "talwick";
  // Who the logon after the remedy reports and the ledger then ("" for
  // nobody, none): a logon that failed after the append left a record too.
  std::string offender = "A";
  std::string ledger = "A\r\n";
  // What talwend says at the logoff after a failed logon; "" for nothing.
  std::string logoff_report = "";
};

template <class Node>
void move_door_sys(Node &node, const std::string &directory) {
  std::filesystem::create_directory(node.path(directory));
  std::filesystem::rename(node.path("DOOR.SYS"),
                          node.path(directory + "/DOOR.SYS"));
}

// The rows whose faults and remedies every host has: its files, its mail
// program and the read-only attribute.
template <class Node> std::vector<Remedy<Node>> remedies_on_every_host() {
  namespace fs = std::filesystem;
  auto write_config = [](const std::string &text) {
    return [text](Node &node) { node.write("qevcfg.bbs", text); };
  };
  return {
      {"no marker: talwend ran twice", "File not found", "863E:000C",
       [](Node &node) { fs::remove(node.path("dropcr.chk")); },
       [](Node &node) { EXPECT_EQ(node.talwick().status, 0); }, "talwend", "",
       ""},
      {"qevcfg.bbs missing", "File not found", "32CA:000B",
       [](Node &node) { fs::remove(node.path("qevcfg.bbs")); },
       write_config(config(""))},
      {"line 2 without its trailing backslash", "File not found", "32CA:0013",
       [](Node &node) {
         move_door_sys(node, "door");
         node.write("qevcfg.bbs", config("door"));
       },
       write_config(config("door\\"))},
      {"the mail program removes dropcr.per", "File not found", "5817:0042",
       [](Node &node) { node.use_mail_program(MailProgram::RemovesTheReport); },
       [](Node &node) { node.use_mail_program(MailProgram::Records); },
       "talwick", "A", "A\r\nA\r\n"},
      {"qevcfg.bbs of one line", "Input past end of file", "32CA:000D",
       write_config("Sample BBS\r\n"), write_config("Sample BBS\r\n\r\n")},
      {"qevcfg.bbs with LF line ends", "Input past end of file", "32CA:000D",
       write_config("Sample BBS\n\n"), write_config("Sample BBS\r\n\r\n")},
      {"no door directory", "Path not found", "32CA:0013",
       write_config(config("door\\")),
       [](Node &node) { move_door_sys(node, "door"); }},
      {"read-only marker", "Path/File access error", "68CF:002F",
       [](Node &node) { node.make_read_only("dropcr.chk"); },
       [](Node &node) { node.make_writable("dropcr.chk"); }},
      {"read-only ledger", "Path/File access error", "5817:001E",
       [](Node &node) {
         node.write("warning.lst", "");
         node.make_read_only("warning.lst");
       },
       [](Node &node) { node.make_writable("warning.lst"); }},
      {"a directory named dropcr.per", "Path/File access error", "5817:0031",
       [](Node &node) { fs::create_directory(node.path("dropcr.per")); },
       [](Node &node) { fs::remove(node.path("dropcr.per")); }, "talwick", "A",
       "A\r\nA\r\n"},
      {"read-only marker at logoff", "Path/File access error", "863E:000C",
       [](Node &node) {
         // As a logon that completed leaves it.
         node.write(Node::new_file_name("dropcr.sta"), "done\r\n\r\n");
         node.make_read_only("dropcr.chk");
       },
       [](Node &node) { node.make_writable("dropcr.chk"); }, "talwend", "", ""},
      {"a door directory DOS cannot name", "Bad file name", "32CA:0013",
       write_config(config("ABCDEFGHIJ.XYZW\\")), write_config(config(""))},
      {"no mail program on PATH", "", "",
       [](Node &node) { node.take_mail_program_off_path(); },
       [](Node &node) { node.put_mail_program_on_path(); }, "talwick", "B",
       "A\r\nB\r\n"},
  };
}

// The next logon: the BBS has written DOOR.SYS anew for it, wherever the
// node has it.
template <class Node> void door_sys_written_anew(const Node &node) {
  for (const auto &entry :
       std::filesystem::recursive_directory_iterator(node.path("")))
    if (entry.path().filename() == "DOOR.SYS")
      write_file(entry.path(), read_file(entry.path()));
}

template <class Node>
void check_remedies(const std::vector<Remedy<Node>> &remedies) {
  for (const Remedy<Node> &r : remedies) {
    SCOPED_TRACE(r.cause);
    Node node;
    node.caller(door_sys("B"));
    node.write("dropcr.chk", "A\r\n");
    node.write("dropcr.wrn", "Please log off.\r\n");
    r.fault(node);
    std::optional<std::string> marker;
    if (std::filesystem::is_regular_file(node.path("dropcr.chk")))
      marker = node.read("dropcr.chk");
    RunResult failed = node.run_program(r.program);
    if (r.report.empty()) {
      // Both mails lost, the interpreter's complaints on the screen, and the
      // run ends with 0.
      if (Node::program_not_found != nullptr) {
        EXPECT_EQ(failed.out, std::string(Node::program_not_found) +
                                  Node::program_not_found);
      }
      EXPECT_EQ(failed.status, 0);
      EXPECT_TRUE(node.calls().empty());
    } else {
      std::string module = r.program == "talwick" ? "TALWICK" : "TALWEND";
      EXPECT_EQ(failed.out, "\r\n" + r.report + " in module " + module +
                                "  at address " + r.location + "\r\n");
      EXPECT_EQ(failed.status, 255);
      EXPECT_TRUE(table_names(r.report, r.location))
          << "README.md names no " << r.report << " at " << r.location;
    }

    // The caller of a logon that failed logs off normally: the marker is
    // kept as it was before the logon (or as the logon made it, where there
    // was none) unless the logon had handled its offenders, and the next
    // logon reports who it names.
    if (r.program == "talwick" && !r.report.empty() &&
        std::filesystem::is_regular_file(node.path("dropcr.chk"))) {
      std::string kept = marker.value_or(node.read("dropcr.chk"));
      bool done =
          node.has("dropcr.sta") && node.read("dropcr.sta").starts_with("done");
      RunResult logoff = node.talwend();
      if (r.logoff_report.empty()) {
        expect_quiet_success(logoff);
      } else {
        EXPECT_EQ(logoff.out, "\r\n" + r.logoff_report + "\r\n");
        EXPECT_EQ(logoff.status, 255);
      }
      if (done) {
        EXPECT_FALSE(node.has("dropcr.chk"));
      } else {
        EXPECT_EQ(node.read("dropcr.chk"), kept);
      }
    }
    r.remedy(node);
    door_sys_written_anew(node);
    expect_quiet_success(node.run_program(r.program));
    std::vector<std::string> calls = node.calls();
    if (r.program == "talwick" && !r.offender.empty()) {
      // The last two mails: the report to the sysop, the warning to the
      // offender.
      calls.erase(calls.begin(),
                  calls.end() - std::min<std::ptrdiff_t>(2, std::ssize(calls)));
      EXPECT_EQ(calls, (std::vector{report_mail, warning_mail({r.offender})}));
    } else {
      EXPECT_TRUE(calls.empty());
    }
    if (r.ledger.empty()) {
      EXPECT_FALSE(node.has("warning.lst"));
    } else {
      EXPECT_EQ(node.read("warning.lst"), r.ledger);
    }
  }
}

} // namespace nocarrier::testing
