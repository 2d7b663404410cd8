// talwick.exe as a Windows BBS runs it, under Wine: Wine's cmd.exe as the
// command interpreter, which finds the recording slmail.exe on the Windows
// search path. The Windows environment names it "ComSpec".
#include "support/logon_checks.h"
#include "support/usage_checks.h"
#include "wine_bbs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

TEST(Talwick, TypicalPairOfCallsMakesFilesOfDosNames) {
  check_typical_pair_of_calls<WineBbs>();
}

TEST(Talwick, CallerWhoCallsAgainAfterDroppingCarrierIsReported) {
  check_caller_who_calls_again<WineBbs>();
}

TEST(Talwick, FullDiskInTheMiddleOfARecordKeepsNoPartOfIt) {
  check_full_disk_in_the_middle_of_a_record<WineBbs>();
}

TEST(Talwick, FullDiskAtTheEndOfTheLogonKeepsTheCallerTracked) {
  check_full_disk_at_the_end_of_the_logon<WineBbs>();
}

TEST(Usage, AskedForItTouchesNoFile) {
  check_usage_answers<WineBbs>({"talwick", "talwend"});
}

TEST(Usage, OtherArgumentsAreIgnored) {
  check_other_arguments_are_ignored<WineBbs>();
}

TEST(Talwick, ThirdWarningReportIsTheWorkedExample) {
  check_worked_example<WineBbs>();
}

TEST(Talwick, NewMarkerLeftByAKilledRunIsTheMarkerWhereNoneStands) {
  check_new_marker_left_by_a_killed_run<WineBbs>();
}

TEST(Talwick, NewCallIsToldFromARunFiredTwiceByItsDoorSys) {
  check_new_call_told_from_a_run_fired_twice<WineBbs>();
}

TEST(Talwick, FailedLogonKeepsTheDrops) {
  check_failed_logon_keeps_the_drops<WineBbs>();
}

TEST(Talwick, CallerIdentificationFailures) {
  check_identification_failures<WineBbs>();
}

TEST(Talwick, CallerNameIsLineTenInNormalForm) {
  check_caller_names<WineBbs>();
}

// A drive letter of Wine's prefix for a directory of this test.
TEST(Talwick, DoorDirectoryOnAnotherDrive) {
  WineBbs bbs;
  TempDir drive;
  fs::create_directory(drive / "door");
  write_file(drive / "door/DOOR.SYS", fixture("plain-name.sys"));
  fs::path letter = fs::path(NOCARRIER_WINEPREFIX) / "dosdevices/m:";
  fs::remove(letter);
  fs::create_directory_symlink(drive.path(), letter);
  bbs.write("qevcfg.bbs", config("m:\\DOOR\\"));
  RunResult result = bbs.talwick();
  fs::remove(letter);
  expect_quiet_success(result);
  EXPECT_EQ(bbs.read("dropcr.chk"), "JOHN DOE\r\n");
}

TEST(Talwick, EmptyCallerNameLeavesNobodyToReport) {
  check_empty_caller_name<WineBbs>();
}

TEST(Talwick, FilesStoredInLowerCaseAreTheSameFiles) {
  check_files_stored_in_the_other_case<WineBbs>();
}

TEST(Talwick, MarkerLines) {
  for (const OffenderCase &c : marker_lines())
    check_offenders<WineBbs>(c);
}

TEST(Talwick, WarningCountIsOfExactRecordsInTheLedger) {
  for (const OffenderCase &c : warning_counts())
    check_offenders<WineBbs>(c);
}

TEST(Talwick, ReportPrintZones) {
  for (const OffenderCase &c : report_print_zones())
    check_offenders<WineBbs>(c);
}

// cmd.exe reads | & > % and quotes, and would run what a name holds: such
// names never reach it.
TEST(Talwick, NamesOnTheWarningMailCommand) {
  for (const OffenderCase &c : names_on_the_warning_mail())
    check_offenders<WineBbs>(c);
}

// The marker and the ledger as read-only files, or held open by another
// program without sharing: the run stops before anything is mailed.
TEST(Talwick, MarkerOrLedgerThatCannotBeOpened) {
  check_read_only_marker_stops_the_run<WineBbs>();
  check_read_only_ledger_stops_the_run<WineBbs>();
  for (const char *file : {"dropcr.chk", "warning.lst"}) {
    SCOPED_TRACE(std::string(file) + " held open");
    WineBbs bbs;
    bbs.caller(door_sys("B"));
    bbs.write("dropcr.chk", "A\r\n");
    bbs.write("warning.lst", "OLD\r\n");
    RunResult result;
    {
      HeldFile held(bbs, file);
      ASSERT_TRUE(held.held());
      result = bbs.talwick();
    }
    expect_failure(result, "Permission denied");
    EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");
    EXPECT_EQ(bbs.read("warning.lst"), "OLD\r\n");
    EXPECT_FALSE(bbs.has("dropcr.per"));
    EXPECT_TRUE(bbs.calls().empty());
  }
}

TEST(Talwick, CallerNotSafeOnACommandLineIsReportedWithoutWarningMail) {
  check_caller_not_safe_on_a_command_line<WineBbs>();
}

// COMSPEC as the Windows environment has it, which Wine sets itself
// whatever the Unix environment holds.
TEST(Talwick, InterpreterThatCannotBeStarted) {
  check_interpreter_that_cannot_be_started<WineBbs>({
      {"no COMSPEC: \\COMMAND.COM on the current drive", {"COMSPEC"}, true},
      {"COMSPEC naming a missing file",
       {"COMSPEC=Z:\\nonexistent\\cmd.exe"},
       true},
      {"COMSPEC empty", {"COMSPEC="}, true},
      {"COMSPEC naming a directory", {"COMSPEC=C:\\windows"}, true},
      {"no offender: the marker removal", {"COMSPEC"}, false},
  });
}

// The interpreter's command line is its own name, then the words DOS hands
// it, "/C" and the text as it stands: here the recording mail program is
// the interpreter and logs its words.
TEST(Talwick, InterpreterGetsSlashCAndTheTextUnquoted) {
  WineBbs bbs;
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  expect_quiet_success(bbs.run(
      "talwick.exe", {"COMSPEC=" + windows_path(bbs.tool("bin/slmail.exe"))}));
  EXPECT_EQ(bbs.calls(),
            (std::vector<std::string>{
                "[/C][slmail][s][mail][-t][sysop][-s][Dropped][Carrier][-x]"
                "[dropcr.per]",
                "[/C][slmail][s][mail][-t][A][-s][Dropped][Carrier][-x]"
                "[dropcr.wrn]",
                "[/C][if][exist][dropcr.chk][del][dropcr.chk]"}));
  EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
}

TEST(Talwick, MailProgramThatRemovesTheReport) {
  check_mail_program_that_removes_the_report<WineBbs>();
}

TEST(Talwick, MailProgramThatFailsOrIsMissingIsNoFailure) {
  check_mail_program_that_fails_or_is_missing<WineBbs>();
}

TEST(Talwick, LedgerPastFourGibibytesGetsTheRecordAtItsEnd) {
  check_ledger_past_four_gibibytes<WineBbs>();
}

// What another run keeps, held by keep.exe as a run holds it: the shared
// ledger, a hard link in the node's directory, or the node's directory,
// through its marker. The run waits as long as NOCARRIER_HOLD_WAIT says,
// then fails as on a locked file, and nothing is written.
TEST(Talwick, WhatAnotherRunKeepsFailsAsLockedAndLosesNothing) {
  TempDir shared;
  write_file(shared / "WARNING.LST", "A\r\n");
  for (bool ledger : {true, false}) {
    SCOPED_TRACE(ledger ? "ledger" : "directory");
    WineBbs bbs;
    bbs.set("NOCARRIER_HOLD_WAIT=1");
    fs::create_hard_link(shared / "WARNING.LST", bbs.path("WARNING.LST"));
    bbs.caller(door_sys("B"));
    bbs.write("DROPCR.CHK", "A\r\n");
    {
      HeldFile held(
          bbs, ledger ? windows_path(shared / "WARNING.LST") : "DROPCR.CHK",
          "keep.exe");
      ASSERT_TRUE(held.held());
      auto start = std::chrono::steady_clock::now();
      expect_failure(bbs.talwick(), "Permission denied");
      auto waited = std::chrono::steady_clock::now() - start;
      EXPECT_GE(waited, std::chrono::seconds(1));
      EXPECT_LT(waited,
                std::chrono::seconds(9)); // the bound set, not a fixed one
    }
    EXPECT_EQ(read_file(shared / "WARNING.LST"), "A\r\n");
    EXPECT_EQ(bbs.read("DROPCR.CHK"), "A\r\n");
    EXPECT_TRUE(bbs.calls().empty());
  }
}

// The shared ledger or the node's directory that another run keeps for a
// while is waited for (a lock wait on the ledger, a mutex on the
// directory), and the logon then goes on as ever.
TEST(Talwick, WhatAnotherRunKeepsAWhileIsWaitedFor) {
  for (bool ledger : {true, false}) {
    SCOPED_TRACE(ledger ? "ledger" : "directory");
    TempDir shared;
    write_file(shared / "WARNING.LST", "A\r\n");
    WineBbs bbs;
    fs::create_hard_link(shared / "WARNING.LST", bbs.path("WARNING.LST"));
    bbs.caller(door_sys("B"));
    bbs.write("DROPCR.CHK", "A\r\n");
    std::optional<HeldFile> held;
    held.emplace(bbs,
                 ledger ? windows_path(shared / "WARNING.LST") : "DROPCR.CHK",
                 "keep.exe");
    ASSERT_TRUE(held->held());
    std::future<RunResult> run =
        std::async(std::launch::async, [&bbs] { return bbs.talwick(); });
    EXPECT_EQ(run.wait_for(std::chrono::seconds(2)),
              std::future_status::timeout);
    EXPECT_EQ(read_file(shared / "WARNING.LST"), "A\r\n");
    held.reset();
    RunResult result = run.get();
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(shared / "WARNING.LST"), "A\r\nA\r\n");
    EXPECT_EQ(bbs.read("DROPCR.CHK"), "B\r\n");
  }
}

// What the program writes to its output within ten seconds, up to and with
// the text, or to its end; with the text, end tells what came after it.
std::string read_for_a_while(int output) {
  std::string said;
  char part[64];
  pollfd ready{output, POLLIN, 0};
  while (poll(&ready, 1, 10000) == 1) {
    ssize_t got = ::read(output, part, sizeof part);
    if (got <= 0)
      return said + "(end)";
    said.append(part, static_cast<std::size_t>(got));
    if (said.ends_with("waiting\n"))
      return said;
  }
  return said;
}

// A run killed while a mail goes out takes cmd.exe and the mail program
// with it: Windows ends the job they run in, so that none of them deletes
// anything after the run. The output of all three ends with them.
TEST(Talwick, KilledRunTakesItsCommandsWithIt) {
  WineBbs bbs;
  bbs.set("RECORDER_THEN=wait");
  bbs.caller(door_sys("B"));
  bbs.write("DROPCR.CHK", "A\r\n");
  Started run = bbs.start("talwick.exe");
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(read_for_a_while(run.output), "waiting\n");
  EXPECT_EQ(::kill(run.pid, SIGKILL), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(run.pid, &status, 0), run.pid);
  EXPECT_EQ(read_for_a_while(run.output), "(end)");
  close(run.input);
  close(run.output);
  EXPECT_EQ(bbs.read("DROPCR.CHK"), "A\r\n");
}

// A mail program that hangs, with a child that hangs too, is ended with the
// child at the bound: Windows terminates the command's job. The logon goes
// on, the output of all of them ends, and the run ends with 0.
TEST(Talwick, MailProgramThatHangsIsEndedAtTheBound) {
  WineBbs bbs;
  bbs.set("RECORDER_THEN=hang");
  bbs.set("NOCARRIER_COMMAND_WAIT=2");
  bbs.caller(door_sys("B"));
  bbs.write("DROPCR.CHK", "A\r\n");
  auto started = std::chrono::steady_clock::now();
  Started run = bbs.start("talwick.exe");
  ASSERT_GT(run.pid, 0);
  close(run.input);
  EXPECT_EQ(read_for_a_while(run.output), "waiting\n");
  std::string after = read_for_a_while(run.output);
  EXPECT_EQ(after, "(end)");
  if (after != "(end)")
    ::kill(run.pid, SIGKILL); // no end within ten seconds
  int status = 0;
  EXPECT_EQ(::waitpid(run.pid, &status, 0), run.pid);
  auto took = std::chrono::steady_clock::now() - started;
  close(run.output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_EQ(bbs.calls(), (std::vector{report_mail, warning_mail({"A"})}));
  EXPECT_EQ(bbs.read("WARNING.LST"), "A\r\n");
  EXPECT_FALSE(bbs.has("DROPCR.PER"));
  EXPECT_EQ(bbs.read("DROPCR.CHK"), "B\r\n");
}

} // namespace
} // namespace nocarrier::testing
