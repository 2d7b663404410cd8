// Each remedy of the README's failure table, applied as a sysop would: a BBS
// node with the fault fails with the report the table names, at the
// location it gives; its caller logs off; and after the remedy the next
// logon succeeds and reports the offender.
#include "support/failure_table.h"
#include "support/logon_scenarios.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

// A node where A dropped carrier and B calls, with a mail program on PATH
// that logs the recipient of each call to "calls" beside it.
class Node {
public:
  Node() {
    install_recorder();
    write("qevcfg.bbs", config(""));
    write("DOOR.SYS", door_sys("B"));
    write("dropcr.chk", "A\r\n");
    write("dropcr.wrn", "Please log off.\r\n");
    settings_ = {"COMSPEC=" + built_program("dos-command"), "NOCARRIER_DRIVES"};
    put_slmail_on_path();
  }

  void install_recorder() const {
    install_slmail("echo \"$4\" >>'" + tools_ / "calls" + "'\n");
  }
  void install_slmail(const std::string &body) const {
    write_script(tools_ / "slmail", body);
  }
  void put_slmail_on_path() { set("PATH=" + tools_.path() + ":/usr/bin:/bin"); }

  [[nodiscard]] std::string path(const std::string &name) const {
    return name.empty() ? directory_ : directory_ + "/" + name;
  }
  void write(const std::string &name, const std::string &bytes) const {
    write_file(path(name), bytes);
  }
  void set(const std::string &entry) {
    auto name = entry.substr(0, entry.find('='));
    std::erase_if(settings_, [&](const std::string &given) {
      return given.substr(0, given.find('=')) == name;
    });
    settings_.push_back(entry);
  }
  // From now on the node runs in this directory (below the first).
  void move_to(const std::string &relative) {
    fs::create_directories(path(relative));
    for (const char *name :
         {"qevcfg.bbs", "DOOR.SYS", "dropcr.chk", "dropcr.wrn"})
      fs::rename(path(name), path(relative + "/" + name));
    directory_ = path(relative);
  }
  // The runs go on as a user other than root, for whom permission bits
  // count when writing, who owns the node. Wherever the build tree lies (a
  // checkout in a directory of mode 700, say), the user finds the
  // programs: COMSPEC is a copy beside the mail program, which talwick
  // checks as the user, and the user may read and search any directory,
  // where the programs are started (through an emulator's launcher too).
  void run_as_a_user() {
    if (::geteuid() != 0)
      return;
    user_ = true;
    fs::copy_file(built_program("dos-command"), tools_ / "dos-command");
    set("COMSPEC=" + tools_ / "dos-command");
    for (const std::string &top : {directory_, tools_.path()}) {
      (void)::chown(top.c_str(), nobody, nobody);
      for (const auto &entry : fs::recursive_directory_iterator(top))
        (void)::chown(entry.path().c_str(), nobody, nobody);
    }
  }

  [[nodiscard]] RunResult run_program(const std::string &name) const {
    if (user_)
      return run({"/usr/bin/setpriv",
                  {"--reuid=" + std::to_string(nobody),
                   "--regid=" + std::to_string(nobody), "--clear-groups",
                   "--inh-caps=+dac_read_search",
                   "--ambient-caps=+dac_read_search", built_program(name)},
                  directory_,
                  environment_with(settings_),
                  {}});
    return run(
        {built_program(name), {}, directory_, environment_with(settings_), {}});
  }
  // The next logon: the BBS has written DOOR.SYS anew for it, wherever the
  // node has it.
  void next_logon() const {
    for (const auto &entry : fs::recursive_directory_iterator(directory_))
      if (entry.path().filename() == "DOOR.SYS")
        write_file(entry.path(), read_file(entry.path()));
  }
  [[nodiscard]] std::string calls() const {
    return file_exists(tools_ / "calls") ? read_file(tools_ / "calls") : "";
  }

private:
  static constexpr unsigned nobody = 65534;
  TempDir bbs_;
  TempDir tools_;
  std::string directory_ = bbs_.path();
  std::vector<std::string> settings_;
  bool user_ = false;
};

struct Remedy {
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
};

void move_door_sys(Node &node, const std::string &directory) {
  fs::create_directory(node.path(directory));
  fs::rename(node.path("DOOR.SYS"), node.path(directory + "/DOOR.SYS"));
}

void make_writable(const std::string &path) {
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

void lock_working_directory(Node &node) {
  node.run_as_a_user();
  fs::permissions(node.path(""), fs::perms::owner_write,
                  fs::perm_options::remove);
}

void unlock_working_directory(Node &node) {
  make_writable(node.path(""));
}

void write_config(Node &node, const std::string &text) {
  node.write("qevcfg.bbs", text);
}

// A long working directory, each component an 8.3 name.
const std::string deep = "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/"
                         "ffffffff/gggggggg/hhhhhhhh/iiiiiiii/jjjjjjjj/"
                         "kkkkkkkk/llllllll/mmmmmmmm/nnnnnnnn/oooooooo";

const Remedy remedies[] = {
    {"no marker: talwend ran twice", "File not found", "863E:000C",
     [](Node &node) { fs::remove(node.path("dropcr.chk")); },
     [](Node &node) { EXPECT_EQ(node.run_program("talwick").status, 0); },
     "talwend", "", ""},
    {"qevcfg.bbs missing", "File not found", "32CA:000B",
     [](Node &node) { fs::remove(node.path("qevcfg.bbs")); },
     [](Node &node) { write_config(node, config("")); }},
    {"line 2 without its trailing backslash", "File not found", "32CA:0013",
     [](Node &node) {
       move_door_sys(node, "door");
       write_config(node, config("door"));
     },
     [](Node &node) { write_config(node, config("door\\")); }},
    {"the mail program removes dropcr.per", "File not found", "5817:0042",
     [](Node &node) { node.install_slmail("rm -f dropcr.per\n"); },
     [](Node &node) { node.install_recorder(); }, "talwick", "A", "A\r\nA\r\n"},
    {"qevcfg.bbs of one line", "Input past end of file", "32CA:000D",
     [](Node &node) { write_config(node, "Sample BBS\r\n"); },
     [](Node &node) { write_config(node, "Sample BBS\r\n\r\n"); }},
    {"qevcfg.bbs with LF line ends", "Input past end of file", "32CA:000D",
     [](Node &node) { write_config(node, "Sample BBS\n\n"); },
     [](Node &node) { write_config(node, "Sample BBS\r\n\r\n"); }},
    {"no door directory", "Path not found", "32CA:0013",
     [](Node &node) { write_config(node, config("door\\")); },
     [](Node &node) { move_door_sys(node, "door"); }},
    {"a door directory of no 8.3 name, mapped as a drive", "Path not found",
     "32CA:0013",
     [](Node &node) {
       move_door_sys(node, "doorfiles");
       write_config(node, config("doorfiles\\"));
     },
     [](Node &node) {
       node.set("NOCARRIER_DRIVES=C=/;D=" + node.path("doorfiles"));
       write_config(node, config("D:"));
     }},
    {"read-only marker", "Path/File access error", "68CF:002F",
     [](Node &node) { make_read_only(node.path("dropcr.chk")); },
     [](Node &node) { make_writable(node.path("dropcr.chk")); }},
    {"read-only ledger", "Path/File access error", "5817:001E",
     [](Node &node) {
       node.write("warning.lst", "");
       make_read_only(node.path("warning.lst"));
     },
     [](Node &node) { make_writable(node.path("warning.lst")); }},
    {"a directory named dropcr.per", "Path/File access error", "5817:0031",
     [](Node &node) { fs::create_directory(node.path("dropcr.per")); },
     [](Node &node) { fs::remove(node.path("dropcr.per")); }, "talwick", "A",
     "A\r\nA\r\n"},
    // The first file it cannot create tells where it stopped: the ledger,
    // or with a ledger the report, or without a marker the marker.
    {"a working directory the BBS's user cannot write",
     "Path/File access error", "5817:001E", lock_working_directory,
     unlock_working_directory},
    {"a working directory the BBS's user cannot write, with a ledger",
     "Path/File access error", "5817:0031",
     [](Node &node) {
       node.write("warning.lst", "");
       lock_working_directory(node);
     },
     unlock_working_directory, "talwick", "A", "A\r\nA\r\n"},
    {"a working directory the BBS's user cannot write, without a marker",
     "Path/File access error", "68CF:002F",
     [](Node &node) {
       fs::remove(node.path("dropcr.chk"));
       lock_working_directory(node);
     },
     unlock_working_directory, "talwick", "", ""},
    {"read-only marker at logoff", "Path/File access error", "863E:000C",
     [](Node &node) {
       // As a logon that completed leaves it.
       node.write("dropcr.sta", "done\r\n\r\n");
       make_read_only(node.path("dropcr.chk"));
     },
     [](Node &node) { make_writable(node.path("dropcr.chk")); }, "talwend", "",
     ""},
    {"COMSPEC without a path", "Illegal function call", "5817:0015",
     [](Node &node) { node.set("COMSPEC=dos-command"); },
     [](Node &node) { node.set("COMSPEC=" + built_program("dos-command")); }},
    {"no COMSPEC", "Illegal function call", "5817:0015",
     [](Node &node) { node.set("COMSPEC"); },
     [](Node &node) { node.set("COMSPEC=" + built_program("dos-command")); }},
    {"no COMSPEC, nobody to report", "Illegal function call", "68CF:001C",
     [](Node &node) {
       fs::remove(node.path("dropcr.chk"));
       node.set("COMSPEC");
     },
     [](Node &node) { node.set("COMSPEC=" + built_program("dos-command")); },
     "talwick", "", ""},
    {"a working directory too deep for DOS", "Bad file name", "32CA:000B",
     [](Node &node) { node.move_to(deep); },
     [](Node &node) { node.set("NOCARRIER_DRIVES=C=/;D=" + node.path("")); }},
    {"a door directory DOS cannot name", "Bad file name", "32CA:0013",
     [](Node &node) { write_config(node, config("ABCDEFGHIJ.XYZW\\")); },
     [](Node &node) { write_config(node, config("")); }},
    {"a door directory on an unmapped drive", "Device unavailable", "32CA:0013",
     [](Node &node) {
       move_door_sys(node, "door");
       write_config(node, config("E:"));
     },
     [](Node &node) {
       node.set("NOCARRIER_DRIVES=C=/;E=" + node.path("door"));
     }},
    {"no mail program on PATH", "", "",
     [](Node &node) { node.set("PATH=/usr/bin:/bin"); },
     [](Node &node) { node.put_slmail_on_path(); }, "talwick", "B",
     "A\r\nB\r\n"},
};

TEST(Remedies, EachRemedyOfTheFailureTableMakesTheNextRunSucceed) {
  for (const auto &r : remedies) {
    SCOPED_TRACE(r.cause);
    Node node;
    r.fault(node);
    RunResult failed = node.run_program(r.program);
    if (r.report.empty()) {
      // Both mails lost, the interpreter's complaints on the screen, and the
      // run ends with 0.
      EXPECT_EQ(failed.out, "Bad command or file name\r\n"
                            "Bad command or file name\r\n");
      EXPECT_EQ(failed.status, 0);
      EXPECT_EQ(node.calls(), "");
    } else {
      std::string module = r.program == "talwick" ? "TALWICK" : "TALWEND";
      EXPECT_EQ(failed.out, "\r\n" + r.report + " in module " + module +
                                "  at address " + r.location + "\r\n");
      EXPECT_EQ(failed.status, 255);
      EXPECT_TRUE(table_names(r.report, r.location))
          << "README.md names no " << r.report << " at " << r.location;
    }

    // The caller of a logon that failed logs off normally: the marker is
    // kept (where talwend can name it at all) unless the logon had handled
    // its offenders, and the next logon reports who it names.
    if (r.program == "talwick" && !r.report.empty() &&
        fs::is_regular_file(node.path("dropcr.chk"))) {
      std::string marker = read_file(node.path("dropcr.chk"));
      bool done = file_exists(node.path("dropcr.sta")) &&
                  read_file(node.path("dropcr.sta")).starts_with("done");
      (void)node.run_program("talwend");
      if (done)
        EXPECT_FALSE(file_exists(node.path("dropcr.chk")));
      else
        EXPECT_EQ(read_file(node.path("dropcr.chk")), marker);
    }
    r.remedy(node);
    node.next_logon();
    expect_quiet_success(node.run_program(r.program));
    if (r.program == "talwick" && !r.offender.empty())
      EXPECT_TRUE(node.calls().ends_with("sysop\n" + r.offender + "\n"))
          << node.calls();
    else
      EXPECT_EQ(node.calls(), "");
    if (r.ledger.empty())
      EXPECT_FALSE(file_exists(node.path("warning.lst")));
    else
      EXPECT_EQ(read_file(node.path("warning.lst")), r.ledger);
  }
}

} // namespace
} // namespace nocarrier::testing
