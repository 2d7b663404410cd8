// talwick as a POSIX BBS runs it (Bbs in posix_bbs.h): the scenarios of
// every host, and those of what only POSIX has: signals and process
// groups, links, flock, the drive map, the sample mail program.
#include "support/logon_checks.h"
#include "support/logon_scenarios.h"
#include "support/posix_bbs.h"
#include "support/run_program.h"
#include "support/usage_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

TEST(Talwick, TypicalPairOfCalls) {
  check_typical_pair_of_calls<Bbs>();
}

TEST(Talwick, CallerWhoCallsAgainAfterDroppingCarrierIsReported) {
  check_caller_who_calls_again<Bbs>();
}

TEST(Usage, AskedForItTouchesNoFile) {
  check_usage_answers<Bbs>({"talwick", "talwend", "dos-command"});
}

TEST(Usage, OtherArgumentsAreIgnored) {
  check_other_arguments_are_ignored<Bbs>();
}

TEST(Usage, AnswerThatCannotBeWrittenFails) {
  RunResult result =
      run({"/bin/sh",
           {"-c", "exec \"$0\" --help >/dev/full", built_program("talwick")},
           ".",
           environment_with({}),
           {}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "talwick: cannot write to standard output\n");
}

TEST(Talwick, ThirdWarningReportIsTheWorkedExample) {
  check_worked_example<Bbs>();
}

TEST(Talwick, CallerIdentificationFailures) {
  check_identification_failures<Bbs>();
}

TEST(Talwick, FailuresAtDifferentCallsAreReportedAtDifferentLocations) {
  Bbs no_config;
  Bbs no_door_sys;
  no_door_sys.write("qevcfg.bbs", config(""));
  RunResult first = no_config.talwick();
  RunResult second = no_door_sys.talwick();
  expect_failure(first, "File not found");
  expect_failure(second, "File not found");
  EXPECT_NE(location(first.out), location(second.out));
}

TEST(Talwick, CallerNameIsLineTenInNormalForm) {
  check_caller_names<Bbs>();
}

TEST(Talwick, DoorDirectoryOnAMappedDrive) {
  Bbs bbs;
  TempDir drive;
  fs::create_directory(drive / "door");
  write_file(drive / "door/DOOR.SYS", fixture("plain-name.sys"));
  bbs.set("NOCARRIER_DRIVES=C=/;D=" + drive.path());
  bbs.write("qevcfg.bbs", config("D:\\DOOR\\"));
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.read("dropcr.chk"), "JOHN DOE\r\n");
}

TEST(Talwick, EmptyCallerNameLeavesNobodyToReport) {
  check_empty_caller_name<Bbs>();
}

TEST(Talwick, FilesStoredInUpperCaseAreTheSameFiles) {
  check_files_stored_in_the_other_case<Bbs>();
}

TEST(Talwick, MarkerLines) {
  for (const OffenderCase &c : marker_lines())
    check_offenders<Bbs>(c);
}

TEST(Talwick, WarningCountIsOfExactRecordsInTheLedger) {
  for (const OffenderCase &c : warning_counts())
    check_offenders<Bbs>(c);
}

TEST(Talwick, ReportPrintZones) {
  for (const OffenderCase &c : report_print_zones())
    check_offenders<Bbs>(c);
}

TEST(Talwick, NamesOnTheWarningMailCommand) {
  for (const OffenderCase &c : names_on_the_warning_mail())
    check_offenders<Bbs>(c);
}

TEST(Talwick, CallerNotSafeOnACommandLineIsReportedWithoutWarningMail) {
  check_caller_not_safe_on_a_command_line<Bbs>();
}

TEST(Talwick, ReadOnlyMarkerStopsTheRunBeforeAnyOffender) {
  check_read_only_marker_stops_the_run<Bbs>();
}

TEST(Talwick, ReadOnlyLedgerStopsTheRunAtTheOffender) {
  check_read_only_ledger_stops_the_run<Bbs>();
}

TEST(Talwick, InterpreterThatCannotBeStarted) {
  check_interpreter_that_cannot_be_started<Bbs>({
      {"no COMSPEC: \\COMMAND.COM on C:", {"COMSPEC"}, true},
      {"COMSPEC naming a missing file",
       {"COMSPEC=/nonexistent/dos-command"},
       true},
      {"only a lower-case comspec",
       {"COMSPEC", "comspec=" + built_program("dos-command")},
       true},
      {"COMSPEC empty", {"COMSPEC="}, true},
      {"COMSPEC relative, not in the working directory",
       {"COMSPEC=dos-command"},
       true},
      {"COMSPEC naming a directory", {"COMSPEC=/"}, true},
      {"COMSPEC naming a file that may not be run",
       {"COMSPEC=" + source_file("README.md")},
       true},
      {"no offender: the marker removal", {"COMSPEC"}, false},
  });
}

TEST(Talwick, MailProgramThatRemovesTheReport) {
  check_mail_program_that_removes_the_report<Bbs>();
}

TEST(Talwick, MailProgramThatFailsOrIsMissingIsNoFailure) {
  check_mail_program_that_fails_or_is_missing<Bbs>();
}

// A mail program that hangs, with a child that hangs too and is deaf to
// SIGTERM, is ended with the child at the bound; the logon goes on: the
// drop stays recorded, the next mail goes out, the new caller is marked.
TEST(Talwick, MailProgramThatHangsIsEndedAtTheBoundAndTheLogonGoesOn) {
  Bbs bbs("if [ \"$n\" = 1 ]; then\n"
          "  cut -d' ' -f5 /proc/$$/stat >\"$tools/group\"\n"
          "  (trap '' TERM; exec sleep 60) &\n"
          "  sleep 60\n"
          "fi\n");
  bbs.set("NOCARRIER_COMMAND_WAIT=1");
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  auto started = std::chrono::steady_clock::now();
  RunResult result = bbs.talwick();
  auto took = std::chrono::steady_clock::now() - started;
  expect_quiet_success(result);
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(bbs.read("warning.lst"), "A\r\n");
  EXPECT_EQ(bbs.calls(), (std::vector{report_mail, warning_mail({"A"})}));
  EXPECT_FALSE(bbs.has("dropcr.per"));
  EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
  EXPECT_EQ(processes_left_in_group(std::stoi(read_file(bbs.tool("group")))),
            std::vector<int>{});
}

// A bound that is no whole number of seconds is the default, said once.
TEST(Talwick, CommandWaitThatIsNoNumberIsTheDefault) {
  Bbs bbs;
  bbs.set("NOCARRIER_COMMAND_WAIT=2m");
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  RunResult result = bbs.talwick();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "NOCARRIER_COMMAND_WAIT=2m is no whole number of seconds from 1 "
            "to 86400; commands are ended after 120 s\n");
  EXPECT_EQ(bbs.calls(), (std::vector{report_mail, warning_mail({"A"})}));
  EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
}

// Ctrl-C while talwick waits for the mail program changes nothing.
// Starts talwick in the BBS directory, its output into the file "out" of
// the tools, sends it the signal once the file is there (waiting at most
// ten seconds) and waits for its end; its wait status, or -1. To the group,
// talwick leads a process group of its own, as a door may, and the signal
// goes to that group.
int signal_run_when_there(const Bbs &bbs, const std::string &file, int signal,
                          bool to_group = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string out = bbs.tool("out");
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string directory = bbs.path("");
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::string program = built_program("talwick");
  std::vector<std::string> env = bbs.environment();
  std::vector<char *> envp;
  for (std::string &entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  char *argv[] = {program.data(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (to_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  int started = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv,
                            envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0)
    return -1;
  for (int wait = 0; wait < 1000 && !file_exists(file); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(file_exists(file));
  EXPECT_EQ(::kill(to_group ? -pid : pid, signal), 0);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// Whether the process whose pid the file holds ends within ten seconds:
// is gone, or a zombie that nobody has reaped yet.
bool ends_soon(const std::string &pid_file) {
  std::string pid = read_file(pid_file);
  std::string stat_file = "/proc/" + pid.substr(0, pid.find('\n')) + "/stat";
  auto running = [&] {
    std::string stat = file_exists(stat_file) ? read_file(stat_file) : "";
    return !stat.empty() && stat.find(") Z ") == std::string::npos;
  };
  for (int wait = 0; wait < 1000 && running(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !running();
}

TEST(Talwick, CtrlCDoesNotInterruptTheRun) {
  Bbs bbs("sleep 1\n");
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  int status = signal_run_when_there(bbs, bbs.tool("calls"), SIGINT);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(bbs.tool("out")), "");
  EXPECT_EQ(bbs.calls(), (std::vector{report_mail, warning_mail({"A"})}));
  EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
}

// A run killed while a mail goes out takes the interpreter and the mail
// program with it, so that none of them deletes anything after it. The
// marker still names the offender, who is handled again at the next logon.
TEST(Talwick, KilledRunTakesItsCommandsWithIt) {
  Bbs bbs("echo $$ >\"$tools/slmail.pid\"\nexec sleep 60\n");
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  int status = signal_run_when_there(bbs, bbs.tool("slmail.pid"), SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(ends_soon(bbs.tool("slmail.pid")));
  EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");
  EXPECT_EQ(bbs.read("warning.lst"), "A\r\n");

  bbs.install_slmail("");
  next_logon(bbs, door_sys("C"));
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.read("warning.lst"), "A\r\nA\r\n");
  EXPECT_EQ(bbs.read("dropcr.chk"), "C\r\n");
  EXPECT_FALSE(bbs.has("dropcr.new"));
}

// A door's process group ended with a hangup or SIGTERM, as a BBS ends it
// when the caller hangs up during the logon: the mail program, in a group
// of its own while it runs, gets the signal as well, and so does what it
// started; talwick ends of it as ever, but only once the logon is done, so
// that the caller who hung up is in the new marker and is reported at the
// next logon.
TEST(Talwick, EndOfTheRunsGroupReachesItsCommandsAndWaitsForTheLogon) {
  for (int signal : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    Bbs bbs("[ -e \"$tools/child.pid\" ] && exit 0\n"
            "sleep 60 &\necho $! >\"$tools/child.pid\"\nwait\n");
    bbs.caller(door_sys("B"));
    bbs.write("dropcr.chk", "A\r\n");
    int status =
        signal_run_when_there(bbs, bbs.tool("child.pid"), signal, true);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(ends_soon(bbs.tool("child.pid")));
    EXPECT_EQ(read_file(bbs.tool("out")), "");
    EXPECT_EQ(bbs.calls(), (std::vector{report_mail, warning_mail({"A"})}));
    EXPECT_EQ(bbs.read("warning.lst"), "A\r\n");
    EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");

    next_logon(bbs, door_sys("C"));
    expect_quiet_success(bbs.talwick());
    EXPECT_EQ(bbs.read("warning.lst"), "A\r\nB\r\n");
    EXPECT_EQ(bbs.read("dropcr.chk"), "C\r\n");
  }
}

// The sample mail program understands talwick's words.
TEST(Talwick, SampleMailProgramDeliversBothMails) {
  Bbs bbs;
  bbs.set("PATH=" + source_file("examples") + ":" + std::getenv("PATH"));
  bbs.set("SLMAIL_DOMAIN=bbs.example");
  bbs.caller(fixture("plain-name.sys"));
  bbs.write("dropcr.wrn", "Please log off.\r\n");
  expect_quiet_success(bbs.talwick());
  bbs.write("DOOR.SYS", fixture("inner-blanks.sys"));
  expect_quiet_success(bbs.talwick());

  // Each message by its recipient and body; the sample's other headers are
  // its own tests' concern.
  std::multiset<std::string> messages;
  static const std::regex headers("[^]*\n(To: [^\n]*\n)[^]*?\n\n");
  for (const auto &entry : fs::directory_iterator(bbs.path("mail/new")))
    messages.insert(
        std::regex_replace(read_file(entry.path()), headers, "$1\n"));
  EXPECT_EQ(
      messages,
      (std::multiset<std::string>{
          "To: \"sysop\" <sysop@bbs.example>\n\n"
          "JOHN DOE      has dropped carrier to log off, and "
          "has been notified.\n"
          "JOHN DOE      has been warned  1  times.\n",
          "To: \"JOHN DOE\" <john.doe@bbs.example>\n\nPlease log off.\n"}));
}

// Only a regular file is a text file: a pipe, a device or a socket in the
// place of one is refused at the open, without waiting for a writer and
// without reading a byte, before any warning is recorded.
TEST(Talwick, FileThatIsNoRegularFileIsRefusedAtOnce) {
  struct Case {
    const char *name;
    enum { Pipe, Socket, Link } kind;
    const char *target = "";
  };
  const Case cases[] = {
      {"DOOR.SYS", Case::Pipe},
      {"DOOR.SYS", Case::Link, "/dev/zero"},
      {"qevcfg.bbs", Case::Socket},
      {"dropcr.chk", Case::Pipe},
      {"dropcr.chk", Case::Link, "/dev/zero"},
      {"dropcr.chk", Case::Link, "/dev/urandom"},
      {"warning.lst", Case::Pipe},
      {"warning.lst", Case::Link, "/dev/null"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.target);
    Bbs bbs;
    bbs.caller(door_sys("B"));
    bbs.write("dropcr.chk", "A\r\n");
    fs::remove(bbs.path(c.name));
    int socket_fd = -1;
    if (c.kind == Case::Pipe) {
      ASSERT_EQ(mkfifo(bbs.path(c.name).c_str(), 0666), 0);
    } else if (c.kind == Case::Link) {
      fs::create_symlink(c.target, bbs.path(c.name));
    } else {
      socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::string where = bbs.path(c.name);
      ASSERT_LT(where.size(), sizeof address.sun_path);
      where.copy(address.sun_path, where.size());
      ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr *>(&address),
                     sizeof address),
                0);
    }
    expect_failure(bbs.talwick(), "Path/File access error");
    EXPECT_TRUE(bbs.calls().empty());
    if (std::string_view(c.name) != "warning.lst") {
      EXPECT_FALSE(bbs.has("warning.lst"));
    }
    if (std::string_view(c.name) != "dropcr.chk") {
      EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");
    }
    EXPECT_FALSE(fs::is_regular_file(bbs.path(c.name)));
    if (socket_fd >= 0)
      close(socket_fd);
  }
}

TEST(Talwick, FullDiskInTheMiddleOfARecordKeepsNoPartOfIt) {
  check_full_disk_in_the_middle_of_a_record<Bbs>();
}

TEST(Talwick, FullDiskAtTheEndOfTheLogonKeepsTheCallerTracked) {
  check_full_disk_at_the_end_of_the_logon<Bbs>();
}

// Writes that the system would answer with a signal that ends the process:
// to a pipe whose reader has gone (the BBS hung up) and past the file size
// limit (ulimit -f, in blocks of 512 bytes).
class RefusingBbs : public Bbs {
public:
  void hang_up() { output_reader_gone_ = true; }
  void limit_file_size() {
    launcher_ = {"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" \"$@\""};
  }
  void remedy() {
    output_reader_gone_ = false;
    launcher_.clear();
  }
};

// Such a write fails the logon as any failed write does, instead of ending
// it half way: the ledger keeps no part of the record, the marker stays,
// and the caller of the failed logon, who then drops carrier, is reported
// at the next logon with the offender.
TEST(Talwick, WriteThatTheSystemRefusesFailsTheLogonAndLosesNobody) {
  struct Case {
    const char *what;
    std::function<void(RefusingBbs &)> fault;
    std::string out;
  };
  // The record of A crosses the limit of 512 bytes.
  const std::string ledger = std::string(508, 'O') + "\r\n";
  const Case cases[] = {
      {"the ledger read-only, standard output's reader gone",
       [](RefusingBbs &bbs) {
         bbs.make_read_only("warning.lst");
         bbs.hang_up();
       },
       ""},
      {"the ledger at the file size limit",
       [](RefusingBbs &bbs) { bbs.limit_file_size(); },
       "\r\nDisk full in module TALWICK  at address 5817:0043\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RefusingBbs bbs;
    bbs.caller(door_sys("A"));
    expect_quiet_success(bbs.talwick());
    bbs.write("warning.lst", ledger);
    next_logon(bbs, door_sys("B"));
    c.fault(bbs);
    RunResult failed = bbs.talwick();
    EXPECT_EQ(failed.status, 255);
    EXPECT_EQ(failed.out, c.out);
    EXPECT_EQ(bbs.read("warning.lst"), ledger);
    EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");

    bbs.remedy();
    bbs.make_writable("warning.lst");
    next_logon(bbs, door_sys("C"));
    expect_quiet_success(bbs.talwick());
    EXPECT_EQ(bbs.read("warning.lst"), ledger + "A\r\nB\r\n");
    EXPECT_EQ(bbs.mailed_reports(),
              (std::vector{report("A", 1), report("B", 1)}));
    EXPECT_EQ(bbs.read("dropcr.chk"), "C\r\n");
  }
}

TEST(Talwick, LedgerPastFourGibibytesGetsTheRecordAtItsEnd) {
  check_ledger_past_four_gibibytes<Bbs>();
}

// A link planted in the place of the report or the marker is replaced by
// the new file; what it points to is neither written nor created. The
// ledger, which a sysop may link to a shared file, is written through its
// link.
TEST(Talwick, ReportAndMarkerAreNeverWrittenThroughALink) {
  Bbs bbs;
  TempDir elsewhere;
  write_file(elsewhere / "kept", "keep\n");
  write_file(elsewhere / "ledger", "OLD\r\n");
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  fs::create_symlink(elsewhere / "kept", bbs.path("dropcr.per"));
  fs::create_symlink(elsewhere / "ledger", bbs.path("warning.lst"));
  expect_quiet_success(bbs.talwick());
  EXPECT_EQ(bbs.mailed_reports(), std::vector{report("A", 1)});
  EXPECT_EQ(read_file(elsewhere / "kept"), "keep\n");
  EXPECT_EQ(read_file(elsewhere / "ledger"), "OLD\r\nA\r\n");
  EXPECT_TRUE(fs::is_symlink(bbs.path("warning.lst")));
  EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");

  // A link that points nowhere: its target is not created.
  Bbs dangling;
  dangling.caller(door_sys("B"));
  fs::create_symlink(elsewhere / "made", dangling.path("dropcr.chk"));
  expect_quiet_success(dangling.talwick());
  EXPECT_FALSE(fs::exists(elsewhere / "made"));
  EXPECT_FALSE(fs::is_symlink(dangling.path("dropcr.chk")));
  EXPECT_EQ(dangling.read("dropcr.chk"), "B\r\n");
}

// What another run holds, as a run holds it: an exclusive flock on a
// descriptor of its own, let go when the object goes.
class Held {
public:
  explicit Held(const std::string &path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
  }
  ~Held() { let_go(); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  [[nodiscard]] bool held() const { return held_; }
  void let_go() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
  bool held_ = false;
};

// The node's ledger a link to the sysop's shared one, which holds a record
// of A, the offender of this logon of B.
void share_ledger_of_a(Bbs &bbs, const TempDir &shared) {
  write_file(shared / "warning.lst", "A\r\n");
  fs::create_symlink(shared / "warning.lst", bbs.path("warning.lst"));
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
}

// A ledger that another run keeps (here this test, holding it as a run
// does) is waited for as long as NOCARRIER_HOLD_WAIT says, and then the
// run fails as on a file locked by another program, with nothing written
// and the marker as it was. The ledger is the sysop's shared one, linked
// into the node's directory.
TEST(Talwick, SharedLedgerKeptByAnotherRunFailsAsLockedAndLosesNothing) {
  Bbs bbs;
  TempDir shared;
  share_ledger_of_a(bbs, shared);
  bbs.set("NOCARRIER_HOLD_WAIT=1");
  Held held(shared / "warning.lst");
  ASSERT_TRUE(held.held());
  auto start = std::chrono::steady_clock::now();
  RunResult result = bbs.talwick();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_LT(waited, std::chrono::seconds(9)); // the bound set, not a fixed one
  held.let_go();
  expect_failure(result, "Permission denied");
  EXPECT_EQ(read_file(shared / "warning.lst"), "A\r\n");
  EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");
  EXPECT_TRUE(bbs.calls().empty());
}

// A ledger that another node holds for half a second is waited for, and
// the logon then goes on as ever. A value of NOCARRIER_HOLD_WAIT that is no
// number of seconds leaves the wait at its default, and is said once on
// standard error, never on standard output.
TEST(Talwick, LedgerAnotherNodeHoldsAWhileIsWaitedFor) {
  for (const char *wait : {"", "soon"}) {
    SCOPED_TRACE(wait);
    Bbs bbs;
    TempDir shared;
    share_ledger_of_a(bbs, shared);
    bbs.set(*wait ? std::string("NOCARRIER_HOLD_WAIT=") + wait
                  : "NOCARRIER_HOLD_WAIT");
    Held held(shared / "warning.lst");
    ASSERT_TRUE(held.held());
    std::thread other_node([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      held.let_go();
    });
    RunResult result = bbs.talwick();
    other_node.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              *wait ? "nocarrier: NOCARRIER_HOLD_WAIT=\"soon\" is no whole "
                      "number of seconds from 0 to 86400; waiting 60 seconds "
                      "for a hold\n"
                    : "");
    EXPECT_EQ(read_file(shared / "warning.lst"), "A\r\nA\r\n");
    EXPECT_EQ(bbs.mailed_reports(), std::vector{report("A", 2)});
    EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
  }
}

// talwick in the BBS directory, started now; its result when it ends.
std::future<RunResult> start_talwick(const Bbs &bbs) {
  return std::async(std::launch::async, [&bbs] { return bbs.talwick(); });
}

// Two nodes whose ledgers are links to a shared file that does not exist
// yet log on at once, each with an offender: the shared file is created
// through the links, which stay, and holds both records. The runs hold the
// shared file's directory while they create it (here the test holds it
// first, and both wait).
TEST(Talwick, FirstLogonsOfNodesCreateTheSharedLedgerThroughTheirLinks) {
  TempDir shared;
  Bbs nodes[2];
  const char *offenders[] = {"A", "B"};
  for (int node = 0; node < 2; ++node) {
    fs::create_symlink(shared / "warning.lst", nodes[node].path("warning.lst"));
    nodes[node].caller(door_sys("C"));
    nodes[node].write("dropcr.chk", std::string(offenders[node]) + "\r\n");
  }
  Held directory(shared.path());
  ASSERT_TRUE(directory.held());
  std::future<RunResult> runs[] = {start_talwick(nodes[0]),
                                   start_talwick(nodes[1])};
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(file_exists(shared / "warning.lst"));
  directory.let_go();
  for (int node = 0; node < 2; ++node) {
    expect_quiet_success(runs[node].get());
    EXPECT_TRUE(fs::is_symlink(nodes[node].path("warning.lst")));
    EXPECT_EQ(nodes[node].mailed_reports().size(), 1u);
  }
  std::string ledger = read_file(shared / "warning.lst");
  EXPECT_TRUE(ledger == "A\r\nB\r\n" || ledger == "B\r\nA\r\n") << ledger;
}

// On a file system without locks (a share that passes none on) nothing
// keeps the runs of other nodes apart: the logon goes on as ever, and tells
// the sysop on standard error, once for each file system, what it could not
// hold there. Standard output stays as it was.
TEST(Talwick, FileSystemWithoutLocksIsToldOfAndTheLogonGoesOn) {
  if (!links_dynamically(built_program("talwick")))
    GTEST_SKIP() << "talwick is linked statically: its flock stays";
  Bbs bbs;
  for (const std::string &entry : without_locks())
    bbs.set(entry);
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  RunResult result = bbs.talwick();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  std::string here = bbs.path("");
  here.pop_back(); // the directory, as the host names it
  EXPECT_EQ(result.err, "talwick: warning: " + here +
                            ": its file system takes no locks, so runs on "
                            "other nodes are not kept off it: nodes that log "
                            "on at once can lose records there\n");
  EXPECT_EQ(bbs.read("warning.lst"), "A\r\n");
  EXPECT_EQ(bbs.mailed_reports(), std::vector{report("A", 1)});
  EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
}

// Each report is held while it is written, and let go once it is deleted:
// a marker of many more names than the run may have files open is handled
// whole, one record for each.
TEST(Talwick, MarkerOfMoreNamesThanOpenFilesIsHandledWhole) {
  Bbs bbs;
  write_script(bbs.tool("bin/slmail"), "exit 0");
  bbs.set("COMSPEC=/bin/true"); // the marker goes all the same
  bbs.caller(door_sys("NEW"));
  std::string marker;
  std::string ledger;
  for (int name = 0; name < 300; ++name) {
    marker += "N" + std::to_string(name) + "\r\n";
    ledger += "N" + std::to_string(name) + "\r\n";
  }
  bbs.write("dropcr.chk", marker);
  RunResult result =
      run({"/bin/sh",
           {"-c", "ulimit -n 64 && exec \"$0\"", built_program("talwick")},
           bbs.path(""),
           bbs.environment(),
           {}});
  expect_quiet_success(result);
  EXPECT_EQ(bbs.read("warning.lst"), ledger);
  EXPECT_EQ(bbs.read("dropcr.chk"), "NEW\r\n");
}

// A BBS that fires its logon event twice: the second run finds the marker
// written after DOOR.SYS, by the first run for this same logon, and takes
// its caller for no offender. The caller who logs on again later is one
// (CallerWhoCallsAgainAfterDroppingCarrierIsReported). The two runs may come
// one after the other, or at once: here both wait behind a run that holds
// the directory, and then take turns.
TEST(Talwick, SecondRunForOneLogonFindsItHandled) {
  for (bool at_once : {false, true}) {
    SCOPED_TRACE(at_once ? "at once" : "one after the other");
    Bbs bbs;
    bbs.caller(door_sys("B"));
    bbs.write("dropcr.chk", "A\r\n");
    next_logon(bbs, door_sys("B"));
    if (at_once) {
      Held directory(bbs.path(""));
      ASSERT_TRUE(directory.held());
      std::future<RunResult> first = start_talwick(bbs);
      std::future<RunResult> second = start_talwick(bbs);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(bbs.has("warning.lst")); // neither went on
      directory.let_go();
      expect_quiet_success(first.get());
      expect_quiet_success(second.get());
    } else {
      expect_quiet_success(bbs.talwick());
      expect_quiet_success(bbs.talwick());
    }
    EXPECT_EQ(bbs.read("warning.lst"), "A\r\n");
    EXPECT_EQ(bbs.calls(), (std::vector{report_mail, warning_mail({"A"})}));
    EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
  }
}

TEST(Talwick, NewMarkerLeftByAKilledRunIsTheMarkerWhereNoneStands) {
  check_new_marker_left_by_a_killed_run<Bbs>();
}

TEST(Talwick, NewCallIsToldFromARunFiredTwiceByItsDoorSys) {
  check_new_call_told_from_a_run_fired_twice<Bbs>();
}

TEST(Talwick, FailedLogonKeepsTheDrops) {
  check_failed_logon_keeps_the_drops<Bbs>();
}

} // namespace
} // namespace nocarrier::testing
