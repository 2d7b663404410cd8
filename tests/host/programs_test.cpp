// Starting programs: the command interpreter with its /C argument, other
// programs from PATH, and what a started program inherits.
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>

namespace nocarrier::host::testing {
namespace {

// The command tail of a command line: count, text, CR.
std::string tail(std::string_view text) {
  return std::string(1, static_cast<char>(text.size())) + std::string(text) +
         "\r";
}

class Programs : public HostTest {
protected:
  // A script that writes the number of its arguments and each argument in
  // brackets to the file "words", then ends with the status given.
  void recorder(const std::string &relative, int status = 0) const {
    write_script(at(relative),
                 "printf '%s\\n' \"$#\" > '" + at("words") +
                     "'\n"
                     "for word; do printf '[%s]\\n' \"$word\" >> '" +
                     at("words") +
                     "'; done\n"
                     "exit " +
                     std::to_string(status) + "\n");
  }
  [[nodiscard]] std::string words() const { return read_file(at("words")); }
};

TEST_F(Programs, ExecuteHandsTheCommandTextOverAsOneArgument) {
  recorder("rec.sh");
  host_with();
  const std::pair<std::string, const char *> cases[] = {
      {std::string("\0\r", 2), "0\n"},
      {tail("/C O'BRIEN $(x) a;b * \"q\" `y` \\z"),
       "2\n[/C]\n[O'BRIEN $(x) a;b * \"q\" `y` \\z]\n"},
      {tail("/C if exist dropcr.chk del dropcr.chk"),
       "2\n[/C]\n[if exist dropcr.chk del dropcr.chk]\n"},
      {tail("/C  two  blanks "), "2\n[/C]\n[ two  blanks ]\n"},
      {tail("/C"), "1\n[/C]\n"},
  };
  for (const auto &[command_tail, expected] : cases) {
    std::filesystem::remove(at("words"));
    EXPECT_TRUE(programs().execute("D:\\REC.SH", command_tail, long_wait).ok());
    EXPECT_EQ(words(), expected);
  }
}

// How a command ends. One that outruns its bound is ended with everything
// it started, in its process group of its own: SIGTERM, then SIGKILL for
// what is left once the command has ended or the grace is over.
TEST_F(Programs, ExecuteTellsHowTheCommandEndedAndEndsItAtItsBound) {
  struct Case {
    const char *what;
    std::string body; // after the line that records its pid and group
    CommandEnding ending;
  };
  const Case cases[] = {
      {"ends with a status", "exit 3\n", {false, 3}},
      {"ends of a signal", "kill -KILL $$\n", {false, 128 + SIGKILL}},
      {"outruns its bound, its child deaf to SIGTERM",
       "(trap '' TERM; exec sleep 60) &\nexec sleep 60\n",
       {true, 128 + SIGTERM}},
      {"outruns its bound, deaf to SIGTERM itself",
       "trap '' TERM\nsleep 60\n",
       {true, 128 + SIGKILL}},
  };
  host_with();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_script(at("cmd.sh"), "echo $$ $(cut -d' ' -f5 /proc/$$/stat) > '" +
                                   at("ids") + "'\n" + c.body);
    auto started = std::chrono::steady_clock::now();
    Outcome<CommandEnding> ran =
        programs().execute("D:\\CMD.SH", tail("/C x"), std::chrono::seconds(1));
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(ran.value.ended_at_bound, c.ending.ended_at_bound);
    EXPECT_EQ(ran.value.exit_status, c.ending.exit_status);
    if (c.ending.ended_at_bound) {
      EXPECT_GE(took, std::chrono::seconds(1));
      EXPECT_LT(took, std::chrono::seconds(8)); // the bound and the grace
    }
    std::istringstream ids(read_file(at("ids")));
    int pid = 0;
    int group = 0;
    ids >> pid >> group;
    EXPECT_EQ(group, pid); // the leader of a group of its own
    EXPECT_EQ(nocarrier::testing::processes_left_in_group(group),
              std::vector<int>{});
  }
}

// A BBS may start its doors with signals blocked; the bound holds all the
// same, and the mask is as it was afterwards.
TEST_F(Programs, BoundHoldsWhereThisProgramStartedWithTheAlarmBlocked) {
  write_script(at("cmd.sh"), "exec sleep 60\n");
  host_with();
  sigset_t alarm_only{}, before{}, after{};
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_BLOCK, &alarm_only, &before);
  Outcome<CommandEnding> ran =
      programs().execute("D:\\CMD.SH", tail("/C x"), std::chrono::seconds(1));
  sigprocmask(SIG_SETMASK, &before, &after);
  ASSERT_TRUE(ran.ok());
  EXPECT_TRUE(ran.value.ended_at_bound);
  EXPECT_EQ(sigismember(&after, SIGALRM), 1);
}

TEST_F(Programs, InterpreterPathIsDosOnlyWithADriveOrABackslash) {
  recorder("rec.sh");
  make_directories("sub");
  recorder("sub/rec.sh");
  host_with();
  for (const std::string &program :
       std::vector<std::string>{"D:\\REC.SH", "d:rec.sh", "\\SUB\\REC.SH",
                                "rec.sh", "sub/rec.sh", at("rec.sh")}) {
    std::filesystem::remove(at("words"));
    EXPECT_TRUE(programs().execute(program, tail("/C x"), long_wait).ok())
        << program;
    EXPECT_EQ(words(), "2\n[/C]\n[x]\n") << program;
  }
  // A host path is taken as it stands: no case folding, no search.
  EXPECT_EQ(programs().execute("REC.SH", tail("/C x"), long_wait).error,
            DosError::FileNotFound);
}

TEST_F(Programs, ExecuteRefusalsAreDosErrors) {
  make_directories("dir");
  write_file(at("plain.txt"), "echo not run\n");
  write_file(at("garbage"), std::string("\x7f"
                                        "ELF\x01junk",
                                        9));
  std::filesystem::permissions(at("garbage"),
                               std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  Dos &dos = host_with();
  const std::pair<const char *, DosError> cases[] = {
      {"D:\\MISSING.SH", DosError::FileNotFound},
      {"missing.sh", DosError::FileNotFound},
      {"", DosError::FileNotFound},
      {"D:\\NODIR\\X.SH", DosError::PathNotFound},
      {"D:\\DIR", DosError::AccessDenied},
      {"dir", DosError::AccessDenied},
      {"plain.txt", DosError::AccessDenied},
      {"garbage", DosError::BadFormat},
  };
  for (auto [program, error] : cases) {
    EXPECT_EQ(programs().execute(program, tail("/C x"), long_wait).error, error)
        << program;
    EXPECT_EQ(dos.extended_error(), error) << program;
  }
}

TEST_F(Programs, StartedCommandInheritsOpenHandles) {
  write_script(at("fds.sh"), "ls /proc/$$/fd > '" + at("fds") + "'\n");
  write_file(at("old.dat"), "");
  Dos &dos = host_with();
  Outcome<Handle> created = dos.create("NEW.DAT");
  Outcome<Handle> opened = dos.open("OLD.DAT", Access::Read);
  ASSERT_TRUE(created.ok());
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(programs().execute("D:\\FDS.SH", tail("/C x"), long_wait).ok());
  dos.close(created.value);
  dos.close(opened.value);
  std::string listed = "\n" + read_file(at("fds"));
  for (Handle handle : {created.value, opened.value}) {
    EXPECT_NE(listed.find("\n" + std::to_string(handle) + "\n"),
              std::string::npos)
        << handle << " not among" << listed;
  }
}

// Whether a process ignores the signal, from the mask the kernel shows.
bool ignores(const std::string &status, int number) {
  std::size_t at = status.find("SigIgn:");
  return at != std::string::npos &&
         (std::stoull(status.substr(at + 7), nullptr, 16) &
          (1ull << (number - 1))) != 0;
}

bool ignores_interrupt(const std::string &status) {
  return ignores(status, SIGINT);
}

// A write to a pipe without a reader or past the file size limit fails in
// this program instead of ending it; a started program gets the signals
// at their default, as this program was started with them.
TEST_F(Programs, WriteThatCannotBeMadeFailsHereAndEndsAStartedProgram) {
  write_script(at("status.sh"),
               "cat /proc/$$/status > '" + at("status") + "'\n");
  host_with();
  std::string ours = read_file("/proc/self/status");
  EXPECT_TRUE(
      programs().execute("D:\\STATUS.SH", tail("/C x"), long_wait).ok());
  std::string theirs = read_file(at("status"));
  for (int number : {SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(number);
    EXPECT_TRUE(ignores(ours, number));
    EXPECT_FALSE(ignores(theirs, number));
  }
}

TEST_F(Programs, CtrlCCheckingDecidesWhatTheCommandGetsAndNeverEndsUs) {
  // The command reports its own Ctrl-C disposition, then sends Ctrl-C to
  // this process, which must live on.
  write_script(at("sigint.sh"), "cat /proc/$$/status > '" + at("status") +
                                    "'\nkill -INT $PPID\n");
  struct sigaction original {};
  sigaction(SIGINT, nullptr, &original);
  struct sigaction disposition {};
  sigemptyset(&disposition.sa_mask);

  disposition.sa_handler = SIG_DFL;
  sigaction(SIGINT, &disposition, nullptr);
  Dos &dos = host_with();
  EXPECT_TRUE(dos.ctrl_c_checking());
  EXPECT_TRUE(
      programs().execute("D:\\SIGINT.SH", tail("/C x"), long_wait).ok());
  EXPECT_FALSE(ignores_interrupt(read_file(at("status"))));

  dos.set_ctrl_c_checking(false);
  EXPECT_TRUE(
      programs().execute("D:\\SIGINT.SH", tail("/C x"), long_wait).ok());
  EXPECT_TRUE(ignores_interrupt(read_file(at("status"))));
  std::vector<std::string> none;
  EXPECT_TRUE(programs().run_for_interpreter(at("sigint.sh"), none).ok());
  EXPECT_TRUE(ignores_interrupt(read_file(at("status"))));

  disposition.sa_handler = SIG_IGN;
  sigaction(SIGINT, &disposition, nullptr);
  EXPECT_FALSE(host_with().ctrl_c_checking());

  sigaction(SIGINT, &original, nullptr);
}

TEST_F(Programs, RunProgramSearchesPathAndGivesTheExitStatus) {
  make_directories("bin");
  make_directories("first");
  recorder("bin/recorder", 3);
  write_file(at("first/recorder"), "#!/bin/sh\nexit 9\n");
  recorder("here", 4);
  write_script(at("killed"), "kill -TERM $$\n");
  host_with();
  const std::vector<std::string> arguments{"dropcr.per", "a b", ""};
  const std::string words_given = "3\n[dropcr.per]\n[a b]\n[]\n";
  struct Case {
    std::string path;
    std::string name;
    std::optional<int> status; // nullopt: not found
  };
  const Case cases[] = {
      {at("none") + ":" + at("first") + ":" + at("bin"), "recorder", 3},
      {at("none") + "::" + at("bin"), "here", 4}, // empty: current directory
      {at("bin"), "here", std::nullopt},
      {at("none"), "./bin/recorder", 3},
      {at("none"), "recorder", std::nullopt},
      {at("bin"), "", std::nullopt},
      {at(""), "killed", 128 + SIGTERM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + " on " + c.path);
    ScopedEnvironment path("PATH", c.path);
    std::filesystem::remove(at("words"));
    Outcome<int> run = programs().run_for_interpreter(c.name, arguments);
    if (!c.status) {
      EXPECT_EQ(run.error, DosError::FileNotFound);
      continue;
    }
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.value, *c.status);
    if (c.name != "killed") {
      EXPECT_EQ(words(), words_given);
    }
  }
}

// What the interpreter would start for a word, as nocarrier check asks:
// the first file along PATH that this user may start, or the first that is
// there but may not be started.
TEST_F(Programs, FindProgramLooksAlongPathAsTheInterpreterDoes) {
  host_with();
  make_directories("plain");
  make_directories("bin");
  write_file(at("plain/slmail"), "not a program\n");
  write_script(at("bin/slmail"), "exit 0\n");
  write_script(at("here"), "exit 0\n");
  struct Case {
    std::optional<std::string> path;
    std::string name;
    DosError error;
    std::string found;
  };
  const Case cases[] = {
      {at("plain") + ":" + at("bin"), "slmail", DosError::None,
       at("bin/slmail")},
      {at("plain"), "slmail", DosError::AccessDenied, at("plain/slmail")},
      {at("none") + "::" + at("bin"), "here", DosError::None, "./here"},
      {at("none"), "slmail", DosError::FileNotFound, ""},
      {at("none"), "./bin/slmail", DosError::None, "./bin/slmail"},
      {std::nullopt, "sh", DosError::None, "/bin/sh"},
      {at("bin"), "", DosError::FileNotFound, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + " on " + c.path.value_or("no PATH"));
    ScopedEnvironment path("PATH", c.path);
    Outcome<std::string> found = programs().find_program(c.name);
    EXPECT_EQ(found.error, c.error);
    if (!c.found.empty()) {
      EXPECT_EQ(found.value, c.found);
    }
  }
}

} // namespace
} // namespace nocarrier::host::testing
