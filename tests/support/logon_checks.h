// The checks of talwick's end-to-end scenarios that read the same on every
// host. Bbs is a host's BBS directory with its recording mail program
// (Bbs in posix_bbs.h, WineBbs): caller, write, read, has, path, files,
// make_read_only and make_writable as a sysop does it there, talwick,
// talwend and talwick_with (more environment), the MailRecord calls,
// use_mail_program, take_mail_program_off_path and
// put_mail_program_on_path, and new_file_name, the name a file that
// talwick creates gets there.
#pragma once

#include "support/logon_scenarios.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace nocarrier::testing {

// The BBS writes DOOR.SYS anew for the next logon.
template <class Bbs> void next_logon(const Bbs &bbs, const std::string &text) {
  bbs.write("DOOR.SYS", text);
}

// A logon with nobody to report, then one that reports the caller who
// dropped carrier, then a normal logoff, after which the next logon reports
// nobody. The files talwick makes get the names the host gives new files.
template <class Bbs> void check_typical_pair_of_calls() {
  Bbs bbs;
  bbs.caller(door_sys("A"));
  bbs.write("dropcr.wrn", "Please log off properly next time.\r\n");

  // A logs on: nobody to report.
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");
  EXPECT_FALSE(bbs.has("warning.lst"));
  EXPECT_TRUE(bbs.calls().empty());

  // A drops carrier, B logs on: A is reported.
  bbs.write("DOOR.SYS", door_sys("B"));
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.read("warning.lst"), "A\r\n");
  EXPECT_EQ(bbs.calls(), (std::vector{report_mail, warning_mail({"A"})}));
  EXPECT_EQ(bbs.mailed(1),
            "A             has dropped carrier to log off, and has been "
            "notified.\r\n"
            "A             has been warned  1  times.\r\n");
  EXPECT_EQ(bbs.mailed(2), "Please log off properly next time.\r\n");
  EXPECT_FALSE(bbs.has("dropcr.per"));
  EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
  EXPECT_EQ(bbs.files(),
            (std::set<std::string>{"DOOR.SYS", Bbs::new_file_name("dropcr.chk"),
                                   Bbs::new_file_name("dropcr.sta"),
                                   Bbs::new_file_name("warning.lst"),
                                   "dropcr.wrn", "qevcfg.bbs"}));

  // B logs off normally; the next logon reports nobody.
  expect_quiet_success(bbs.talwend());
  EXPECT_FALSE(bbs.has("dropcr.chk"));
  bbs.write("DOOR.SYS", door_sys("C"));
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.calls().size(), 2u);
  EXPECT_EQ(bbs.read("warning.lst"), "A\r\n");
  EXPECT_EQ(bbs.read("dropcr.chk"), "C\r\n");
}

// Names are DOS names: files that another tool stored in the other case
// than the host gives new files are the same files. The ledger is appended
// to under its own name; the marker, deleted by the interpreter, comes
// back under the host's name.
template <class Bbs> void check_files_stored_in_the_other_case() {
  auto other_case = [](std::string name) {
    for (char &c : name)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        c = static_cast<char>(c ^ 0x20);
    return name;
  };
  const std::string marker = other_case(Bbs::new_file_name("dropcr.chk"));
  const std::string ledger = other_case(Bbs::new_file_name("warning.lst"));
  Bbs bbs;
  bbs.caller(door_sys("B"));
  bbs.write(marker, "A\r\n");
  bbs.write(ledger, "A\r\n");
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.read(ledger), "A\r\nA\r\n");
  EXPECT_EQ(bbs.mailed_reports(), std::vector{report("A", 2)});
  EXPECT_EQ(bbs.read(Bbs::new_file_name("dropcr.chk")), "B\r\n");
  EXPECT_EQ(bbs.files(),
            (std::set<std::string>{
                "DOOR.SYS", ledger, Bbs::new_file_name("dropcr.chk"),
                Bbs::new_file_name("dropcr.sta"), "qevcfg.bbs"}));
}

// A read-only marker or ledger stops the run before anything is recorded or
// mailed, and the files stay as they were; with a ledger or without one.
// The location of the failure.
template <class Bbs>
std::string read_only_file_stops_the_run(const std::string &file, bool ledger) {
  SCOPED_TRACE(file + (ledger ? ", a ledger" : ", no ledger"));
  Bbs bbs;
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  if (ledger)
    bbs.write("warning.lst", "OLD\r\n");
  bbs.make_read_only(file);
  RunResult result = bbs.talwick();
  expect_failure(result, "Path/File access error");
  EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");
  if (ledger) {
    EXPECT_EQ(bbs.read("warning.lst"), "OLD\r\n");
  } else {
    EXPECT_FALSE(bbs.has("warning.lst"));
  }
  EXPECT_FALSE(bbs.has("dropcr.per"));
  EXPECT_TRUE(bbs.calls().empty());
  return location(result.out);
}

template <class Bbs> void check_read_only_marker_stops_the_run() {
  for (bool ledger : {false, true})
    read_only_file_stops_the_run<Bbs>("dropcr.chk", ledger);
}

// At the offender: not the call site of a read-only marker.
template <class Bbs> void check_read_only_ledger_stops_the_run() {
  EXPECT_NE(read_only_file_stops_the_run<Bbs>("warning.lst", true),
            read_only_file_stops_the_run<Bbs>("dropcr.chk", false));
}

// An environment in which talwick cannot start the interpreter, with or
// without an offender to report.
struct InterpreterCase {
  const char *what;
  std::vector<std::string> settings;
  bool offender;
};

// Without an interpreter to start, the run stops before the first offender
// is recorded, so that a rerun records nobody twice; without an offender,
// at the marker removal.
template <class Bbs>
void check_interpreter_that_cannot_be_started(
    const std::vector<InterpreterCase> &cases) {
  for (const InterpreterCase &c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.caller(door_sys("B"));
    if (c.offender)
      bbs.write("dropcr.chk", "A\r\n");
    expect_failure(bbs.talwick_with(c.settings), "Illegal function call");
    EXPECT_TRUE(bbs.calls().empty());
    if (c.offender) {
      EXPECT_FALSE(bbs.has("warning.lst"));
      EXPECT_FALSE(bbs.has("dropcr.per"));
      EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");
    } else {
      // Created empty before the command that could not start.
      EXPECT_EQ(bbs.read("dropcr.chk"), "");
    }
  }
}

// A failed run leaves the marker file as it was: its offenders are handled
// again, with a further record and further mails, at the next logon.
template <class Bbs> void check_mail_program_that_removes_the_report() {
  Bbs bbs;
  bbs.use_mail_program(MailProgram::RemovesTheReport);
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  expect_failure(bbs.talwick(), "File not found");
  EXPECT_EQ(bbs.calls(), (std::vector{report_mail, warning_mail({"A"})}));
  EXPECT_EQ(bbs.mailed(1), report("A", 1));
  EXPECT_EQ(bbs.read("warning.lst"), "A\r\n");
  EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");

  bbs.use_mail_program(MailProgram::Records);
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.read("warning.lst"), "A\r\nA\r\n");
  EXPECT_EQ(bbs.mailed_reports(),
            (std::vector{report("A", 1), report("A", 2)}));
  EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
}

template <class Bbs> void check_mail_program_that_fails_or_is_missing() {
  Bbs failing;
  failing.use_mail_program(MailProgram::Fails);
  failing.caller(door_sys("B"));
  failing.write("dropcr.chk", "A\r\n");
  expect_quiet_success(failing.talwick());
  EXPECT_EQ(failing.calls(), (std::vector{report_mail, warning_mail({"A"})}));
  EXPECT_EQ(failing.read("dropcr.chk"), "B\r\n");

  // What the interpreter says about a missing program is its own affair.
  Bbs missing;
  missing.take_mail_program_off_path();
  missing.caller(door_sys("B"));
  missing.write("dropcr.chk", "A\r\n");
  EXPECT_EQ(missing.talwick().status, 0);
  EXPECT_EQ(missing.read("warning.lst"), "A\r\n");
  EXPECT_FALSE(missing.has("dropcr.per"));
  EXPECT_EQ(missing.read("dropcr.chk"), "B\r\n");
}

// A run fired twice for one call (the same DOOR.SYS) finds its own caller
// in the marker; a new call is a new DOOR.SYS, whatever its time says:
// written anew with a time before the marker's, the same or after it, or
// copied from a template with the template's time kept.
template <class Bbs> void check_new_call_told_from_a_run_fired_twice() {
  namespace fs = std::filesystem;
  using Time = fs::file_time_type;
  struct Case {
    const char *what;
    bool new_call;
    // The time of the new DOOR.SYS from the marker's; none: its own.
    std::function<Time(Time marker, Time door_sys)> time;
  };
  const Case cases[] = {
      {"the run fired twice", false, nullptr},
      {"DOOR.SYS older than the marker", true,
       [](Time marker, Time) { return marker - std::chrono::hours(1); }},
      {"DOOR.SYS as old as the marker", true,
       [](Time marker, Time) { return marker; }},
      {"DOOR.SYS newer than the marker", true,
       [](Time marker, Time) { return marker + std::chrono::seconds(1); }},
      {"DOOR.SYS copied from a template, its time kept", true,
       [](Time, Time door_sys) { return door_sys; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.caller(door_sys("B"));
    bbs.write(Bbs::new_file_name("dropcr.chk"), "A\r\n");
    expect_quiet_success(bbs.talwick());
    Time door_sys_time = fs::last_write_time(bbs.path("DOOR.SYS"));
    if (c.new_call) {
      // B dropped carrier and calls again.
      bbs.write("DOOR.SYS", door_sys("B"));
      fs::last_write_time(bbs.path("DOOR.SYS"),
                          c.time(fs::last_write_time(bbs.path(
                                     Bbs::new_file_name("dropcr.chk"))),
                                 door_sys_time));
    }
    expect_quiet_success(bbs.talwick());
    EXPECT_EQ(bbs.read(Bbs::new_file_name("warning.lst")),
              c.new_call ? "A\r\nB\r\n" : "A\r\n");
    EXPECT_EQ(bbs.read(Bbs::new_file_name("dropcr.chk")), "B\r\n");
  }
}

// A logon that fails loses no drop: the marker that the last logon left is
// kept when its caller logs off, and the next logon reports whoever it
// names. A caller whom the failed logon knew is tracked beside the marker:
// reported when they drop carrier, forgotten when they log off.
template <class Bbs> void check_failed_logon_keeps_the_drops() {
  struct Case {
    const char *what;
    std::string report;
    std::function<void(Bbs &)> fault;
    std::function<void(Bbs &)> remedy;
    bool caller_known;
    std::string ledger_before = "";
  };
  const Case cases[] = {
      {"a line of DOOR.SYS too long to read", "Illegal function call",
       [](Bbs &bbs) {
         bbs.write("DOOR.SYS", door_sys(std::string(40'000, 'B')));
       },
       [](Bbs &bbs) { bbs.write("DOOR.SYS", door_sys("B")); }, false},
      {"a read-only ledger", "Path/File access error",
       [](Bbs &bbs) {
         bbs.write("warning.lst", "OLD\r\n");
         bbs.make_read_only("warning.lst");
       },
       [](Bbs &bbs) { bbs.make_writable("warning.lst"); }, true, "OLD\r\n"},
      {"a read-only marker", "Path/File access error",
       [](Bbs &bbs) { bbs.make_read_only(Bbs::new_file_name("dropcr.chk")); },
       [](Bbs &bbs) { bbs.make_writable(Bbs::new_file_name("dropcr.chk")); },
       true},
  };
  for (const Case &c : cases) {
    for (bool logs_off : {true, false}) {
      SCOPED_TRACE(std::string(c.what) +
                   (logs_off ? ", B logs off" : ", B drops carrier"));
      Bbs bbs;
      bbs.caller(door_sys("A"));
      expect_quiet_success(bbs.talwick());
      // A drops carrier; B's logon fails.
      bbs.write("DOOR.SYS", door_sys("B"));
      c.fault(bbs);
      RunResult failed = bbs.talwick();
      EXPECT_EQ(failed.status, 255);
      EXPECT_TRUE(failed.out.starts_with("\r\n" + c.report + " in module"))
          << failed.out;
      EXPECT_EQ(bbs.read(Bbs::new_file_name("dropcr.chk")), "A\r\n");
      if (logs_off) {
        expect_quiet_success(bbs.talwend());
        EXPECT_EQ(bbs.read(Bbs::new_file_name("dropcr.chk")), "A\r\n");
      }
      c.remedy(bbs);
      bbs.write("DOOR.SYS", door_sys("C"));
      expect_quiet_success(bbs.talwick());
      bool b_reported = c.caller_known && !logs_off;
      EXPECT_EQ(bbs.read("warning.lst"),
                c.ledger_before + "A\r\n" + (b_reported ? "B\r\n" : ""));
      std::vector<std::string> reports = {report("A", 1)};
      if (b_reported)
        reports.push_back(report("B", 1));
      EXPECT_EQ(bbs.mailed_reports(), reports);
      EXPECT_EQ(bbs.read(Bbs::new_file_name("dropcr.chk")), "C\r\n");
    }
  }
}

template <class Bbs> void check_caller_who_calls_again() {
  Bbs bbs;
  bbs.caller(fixture("plain-name.sys"));
  expect_quiet_success(bbs.talwick());
  next_logon(bbs, fixture("plain-name.sys"));
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.read("warning.lst"), "JOHN DOE\r\n");
  EXPECT_EQ(bbs.calls(),
            (std::vector{report_mail, warning_mail({"JOHN", "DOE"})}));
  EXPECT_EQ(bbs.read("dropcr.chk"), "JOHN DOE\r\n");
}

// A run killed after its command deleted the old marker leaves the new one
// beside it, dropcr.new, which the next logon takes for the marker; one
// killed before that leaves the old marker, which stands.
template <class Bbs> void check_new_marker_left_by_a_killed_run() {
  struct Case {
    const char *marker; // nullptr: none
    const char *reported;
  };
  for (Case c : {Case{nullptr, "C"}, Case{"A\r\n", "A"}}) {
    SCOPED_TRACE(c.reported);
    Bbs bbs;
    bbs.caller(door_sys("B"));
    if (c.marker != nullptr)
      bbs.write(Bbs::new_file_name("dropcr.chk"), c.marker);
    bbs.write("dropcr.new", "C\r\n");
    expect_quiet_success(bbs.talwick());
    EXPECT_EQ(bbs.read(Bbs::new_file_name("warning.lst")),
              std::string(c.reported) + "\r\n");
    EXPECT_EQ(bbs.read(Bbs::new_file_name("dropcr.chk")), "B\r\n");
    EXPECT_EQ(bbs.files(),
              (std::set<std::string>{"DOOR.SYS", "qevcfg.bbs",
                                     Bbs::new_file_name("dropcr.chk"),
                                     Bbs::new_file_name("dropcr.sta"),
                                     Bbs::new_file_name("warning.lst")}));
  }
}

template <class Bbs> void check_worked_example() {
  Bbs bbs;
  bbs.caller(fixture("inner-blanks.sys"));
  bbs.write("warning.lst", "JOHN DOE\r\nJOHN DOE\r\n");
  bbs.write("dropcr.chk", "JOHN DOE\r\n");
  expect_quiet_success(bbs.talwick());
  const std::string worked_example =
      "JOHN DOE      has dropped carrier to log off, and has been notified.\r\n"
      "JOHN DOE      has been warned  3  times.\r\n";
  ASSERT_EQ(worked_example.size(), 112u);
  EXPECT_EQ(bbs.mailed_reports(), std::vector{worked_example});
  EXPECT_EQ(bbs.read("warning.lst"), "JOHN DOE\r\nJOHN DOE\r\nJOHN DOE\r\n");
  EXPECT_EQ(bbs.read("dropcr.chk"), "MARY   SMITH\r\n");
}

template <class Bbs> void check_identification_failures() {
  for (const IdentificationFailure &c : identification_failures()) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    if (c.config != nullptr)
      bbs.write("qevcfg.bbs", c.config);
    std::filesystem::create_directory(bbs.path("door"));
    bbs.write(c.door_sys_at, fixture("plain-name.sys"));
    bbs.write("dropcr.chk", "MARY SMITH\r\n");
    expect_failure(bbs.talwick(), c.failure);
    EXPECT_EQ(bbs.read("dropcr.chk"), "MARY SMITH\r\n");
    EXPECT_FALSE(bbs.has("warning.lst"));
    EXPECT_TRUE(bbs.calls().empty());
  }
}

template <class Bbs> void check_caller_names() {
  for (const CallerName &c : caller_names()) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.write("qevcfg.bbs", config(c.door_directory));
    std::filesystem::create_directory(bbs.path("door"));
    bbs.write(c.door_sys_at, c.door_sys);
    expect_quiet_success(bbs.talwick());
    EXPECT_EQ(bbs.read("dropcr.chk"), c.marker);
  }
}

template <class Bbs> void check_empty_caller_name() {
  Bbs bbs;
  bbs.caller("");
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.read("dropcr.chk"), "\r\n");
  bbs.write("DOOR.SYS", door_sys("B"));
  expect_quiet_success(bbs.talwick());
  EXPECT_TRUE(bbs.calls().empty());
  EXPECT_FALSE(bbs.has("warning.lst"));
  EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
}

template <class Bbs> void check_caller_not_safe_on_a_command_line() {
  Bbs bbs;
  bbs.caller(fixture("shell-words.sys"));
  expect_quiet_success(bbs.talwick());
  bbs.write("DOOR.SYS", fixture("plain-name.sys"));
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.read("warning.lst"), "BOB; RM -RF  $(ID)\r\n");
  EXPECT_EQ(bbs.calls(), std::vector{report_mail});
  EXPECT_EQ(bbs.mailed_reports(), std::vector{report("BOB; RM -RF  $(ID)", 1)});
  EXPECT_EQ(bbs.read("dropcr.chk"), "JOHN DOE\r\n");
  EXPECT_EQ(bbs.files(), (std::set<std::string>{
                             "DOOR.SYS", Bbs::new_file_name("dropcr.chk"),
                             Bbs::new_file_name("dropcr.sta"), "qevcfg.bbs",
                             Bbs::new_file_name("warning.lst")}));
}

template <class Bbs> void check_offenders(const OffenderCase &c) {
  SCOPED_TRACE(c.what);
  Bbs bbs;
  bbs.caller(door_sys("New Caller"));
  if (!c.ledger_before.empty())
    bbs.write("warning.lst", c.ledger_before);
  bbs.write("dropcr.chk", c.marker);
  expect_quiet_success(bbs.talwick());
  if (c.ledger.empty())
    EXPECT_FALSE(bbs.has("warning.lst"));
  else
    EXPECT_EQ(bbs.read("warning.lst"), c.ledger);
  EXPECT_EQ(bbs.calls(), c.calls);
  EXPECT_EQ(bbs.mailed_reports(), c.reports);
  EXPECT_EQ(bbs.read("dropcr.chk"), "NEW CALLER\r\n");
  // Nothing else is left, and nothing a name holds has made a file.
  std::set<std::string> expected = {
      "DOOR.SYS", Bbs::new_file_name("dropcr.chk"),
      Bbs::new_file_name("dropcr.sta"), "qevcfg.bbs"};
  if (!c.ledger.empty())
    expected.insert(c.ledger_before.empty() ? Bbs::new_file_name("warning.lst")
                                            : "warning.lst");
  EXPECT_EQ(bbs.files(), expected);
}

// A ledger past 4 GiB, sparse so that it costs no disk: the record goes to
// its real end, not to a position that wrapped round to one near its
// start. A Ctrl-Z after the first record ends the count there, so that it
// does not read the gigabytes of NUL bytes; the append looks for one in the
// last 128 bytes only.
template <class Bbs> void check_ledger_past_four_gibibytes() {
  Bbs bbs;
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  bbs.write("warning.lst", "OLD\r\n\x1A");
  const std::uintmax_t size = (std::uintmax_t{1} << 32) + 100;
  // The NUL bytes end in a line end, which the record needs none before.
  std::filesystem::resize_file(bbs.path("warning.lst"), size - 2);
  std::ofstream(bbs.path("warning.lst"), std::ios::binary | std::ios::app)
      << "\r\n";
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(std::filesystem::file_size(bbs.path("warning.lst")), size + 3);
  std::ifstream ledger(bbs.path("warning.lst"), std::ios::binary);
  std::string start(6, '?'), end(3, '?');
  ledger.read(start.data(), 6);
  ledger.seekg(static_cast<std::streamoff>(size));
  ledger.read(end.data(), 3);
  EXPECT_EQ(start, "OLD\r\n\x1A");
  EXPECT_EQ(end, "A\r\n");
  EXPECT_EQ(bbs.mailed_reports(), std::vector{report("A", 0)});
}

// Fills the rest of the disk that the path is on with the file of that
// path.
inline void fill_disk(const std::string &path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'F');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

// A full disk in the middle of the ledger's record: no part of it is kept
// and the sysop is told; once there is room, the next logon records the
// offender whole, and the record counts.
template <class Bbs> void check_full_disk_in_the_middle_of_a_record() {
  Bbs bbs;
  SmallDisk disk(bbs.path("."), "size=64k");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why()
                 << "): disk full on a real filesystem is not tested";
  bbs.caller(door_sys("NEW CALLER"));
  bbs.write("dropcr.chk", "JOHN DOE\r\n");
  // A page of the ledger's with room for 3 bytes of the record's 10.
  const std::string ledger = std::string(4091, 'L') + "\r\n";
  bbs.write("warning.lst", ledger);
  fill_disk(bbs.path("filler"));
  auto after_the_ledger = [&] {
    std::string bytes = bbs.read("warning.lst");
    return bytes.starts_with(ledger) ? bytes.substr(ledger.size())
                                     : "another ledger";
  };

  RunResult full = bbs.talwick();
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(full.out,
            "\r\nDisk full in module TALWICK  at address 5817:0043\r\n");
  EXPECT_EQ(after_the_ledger(), "");
  EXPECT_EQ(bbs.read("dropcr.chk"), "JOHN DOE\r\n");

  std::filesystem::remove(bbs.path("filler"));
  next_logon(bbs, door_sys("NEW CALLER"));
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(after_the_ledger(), "JOHN DOE\r\n");
  EXPECT_EQ(bbs.mailed_reports(), std::vector{report("JOHN DOE", 1)});
}

// A disk that fills up at the logon's last write, of the state file that
// says it is done: the run fails as the disk is full, and the caller, whom
// only the new marker named, is tracked in the state file, in the room of
// that marker; so the next logon reports the caller, who did not log off,
// and the offender once more.
template <class Bbs> void check_full_disk_at_the_end_of_the_logon() {
  Bbs bbs;
  SmallDisk disk(bbs.path("."), "size=64k");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why()
                 << "): disk full on a real filesystem is not tested";
  bbs.caller(door_sys("A"));
  expect_quiet_success(bbs.talwick());
  bbs.write("warning.lst", "OLD\r\n");
  next_logon(bbs, door_sys("B"));
  // The page of the state file before, taken by the report and then by the
  // new marker.
  fill_disk(bbs.path("filler"));

  RunResult full = bbs.talwick();
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(full.out,
            "\r\nDisk full in module TALWICK  at address 8DE1:0009\r\n");
  EXPECT_EQ(bbs.read("warning.lst"), "OLD\r\nA\r\n");
  EXPECT_EQ(bbs.read(Bbs::new_file_name("dropcr.chk")), "A\r\n");
  EXPECT_FALSE(bbs.has(Bbs::new_file_name("dropcr.new")));

  std::filesystem::remove(bbs.path("filler"));
  next_logon(bbs, door_sys("C"));
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.read("warning.lst"), "OLD\r\nA\r\nA\r\nB\r\n");
  EXPECT_EQ(bbs.mailed_reports(),
            (std::vector{report("A", 1), report("A", 2), report("B", 1)}));
  EXPECT_EQ(bbs.read(Bbs::new_file_name("dropcr.chk")), "C\r\n");
}

} // namespace nocarrier::testing
