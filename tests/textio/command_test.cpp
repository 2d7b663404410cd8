// Running a command line: the interpreter started, the command tail it gets,
// Ctrl-C checking around it, and the failures of a start.
#include "text_file_run.h"
#include "textio/command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace nocarrier::testing {
namespace {

using host::DosError;
using host::Status;

// A tail as the interpreter receives it: count, text, CR.
std::string counted(const std::string &text) {
  return static_cast<char>(text.size()) + text + "\r";
}

struct Start {
  std::string program;
  std::string tail;
  bool checking; // Ctrl-C checking while the command ran
  std::chrono::seconds wait;
};

// Starting the interpreter is scripted: each start is recorded, and the
// command may change Ctrl-C checking and be refused.
class Command : public TextFileRun {
protected:
  void SetUp() override {
    TextFileRun::SetUp();
    dos.on_environment = [this] { return environment; };
    programs.on_execute = [this](std::string_view program,
                                 std::string_view tail,
                                 std::chrono::seconds wait) {
      starts.push_back(
          {std::string(program), std::string(tail), dos.checking, wait});
      if (command_sets_checking)
        dos.checking = *command_sets_checking;
      return start_result;
    };
  }

  std::vector<std::string> environment = {"PATH=/bin",
                                          "COMSPEC=C:\\DOS\\COMMAND.COM"};
  std::vector<Start> starts;
  std::optional<bool> command_sets_checking;
  host::Outcome<host::CommandEnding> start_result;
};

TEST_F(Command, TailIsCountSlashCTheTextAndCr) {
  const std::string longest(124, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"x", "\x04/C x\r"},
      {"if exist dropcr.chk del dropcr.chk",
       counted("/C if exist dropcr.chk del dropcr.chk")},
      {" O'Brien  \xe9 \"a;b\" ", counted("/C  O'Brien  \xe9 \"a;b\" ")},
      {"", std::string("\0\r", 2)},
      {longest, "\x7f/C " + longest + "\r"},
  };
  for (const auto &c : cases) {
    starts.clear();
    EXPECT_EQ(failure_of([&] { run_command(c.first); }),
              "no failure; console: ");
    ASSERT_EQ(starts.size(), 1u) << c.first;
    EXPECT_EQ(starts[0].program, "C:\\DOS\\COMMAND.COM");
    EXPECT_EQ(starts[0].tail, c.second) << c.first;
  }
}

TEST_F(Command, TextOver124BytesStartsNothing) {
  EXPECT_EQ(failure_of([] { run_command(std::string(125, 'x')); }),
            "Illegal function call");
  EXPECT_TRUE(starts.empty());
}

TEST_F(Command, InterpreterIsTheFirstComspecEntryInUpperCase) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"COMSPEC=C:\\DOS\\COMMAND.COM", "COMSPEC=/second"},
       "C:\\DOS\\COMMAND.COM"},
      {{"comspec=/lower", "Comspec=/mixed", "COMSPEC=/upper"}, "/upper"},
      {{"COMSPECX=/x", "XCOMSPEC=/y", "COMSPEC"}, "\\COMMAND.COM"},
      {{}, "\\COMMAND.COM"},
      {{"COMSPEC="}, ""},
      {{"COMSPEC= /bin/dos-command "}, " /bin/dos-command "},
  };
  for (const auto &c : cases) {
    environment = c.first;
    starts.clear();
    run_command("x");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, c.second);
  }
}

TEST_F(Command, RefusedStartFails) {
  const std::pair<DosError, std::string> cases[] = {
      {DosError::NotEnoughMemory, "Out of memory"},
      {DosError::FileNotFound, "Illegal function call"},
      {DosError::PathNotFound, "Illegal function call"},
      {DosError::AccessDenied, "Illegal function call"},
      {DosError::BadEnvironment, "Illegal function call"},
      {DosError::BadFormat, "Illegal function call"},
  };
  for (const auto &[error, text] : cases) {
    start_run("TALWICK ", dos);
    start_result = refused<host::CommandEnding>(error);
    EXPECT_EQ(failure_of([] { run_command("slmail"); }), text);
  }
}

// NOCARRIER_COMMAND_WAIT is whole seconds from 1 to a day; anything else
// is the default.
TEST_F(Command, WaitIsNocarrierCommandWaitElse120Seconds) {
  const std::pair<std::optional<std::string>, long> cases[] = {
      {std::nullopt, 120}, {"1", 1},
      {"007", 7},          {"86400", 86400},
      {"", 120},           {"0", 120},
      {"-5", 120},         {"+5", 120},
      {"1.5", 120},        {" 5", 120},
      {"5 ", 120},         {"5s", 120},
      {"86401", 120},      {"4294967297", 120},
  };
  for (const auto &[given, seconds] : cases) {
    SCOPED_TRACE(given.value_or("(unset)"));
    environment = {"COMSPEC=C:\\DOS\\COMMAND.COM"};
    if (given)
      environment.push_back("NOCARRIER_COMMAND_WAIT=" + *given);
    starts.clear();
    run_command("x");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].wait.count(), seconds);
  }
}

// The sysop learns of every command that did not end well, with the
// command line, bytes that could forge a line escaped; the run goes on.
TEST_F(Command, CommandThatDidNotEndWellIsLogged) {
  const std::string mail = "slmail s mail -t O'BRIEN \x82 -x dropcr.wrn";
  const std::string logged =
      "command \"slmail s mail -t O'BRIEN \\x82 -x dropcr.wrn\" ";
  struct Case {
    host::CommandEnding ending;
    std::string line; // after the command; none when empty
  };
  const Case cases[] = {
      {{false, 0}, ""},
      {{false, 1}, "ended with status 1"},
      {{false, 255}, "ended with status 255"},
      {{true, 143}, "was ended after 7 s"},
  };
  environment.push_back("NOCARRIER_COMMAND_WAIT=7");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    dos.system_log_lines.clear();
    start_result.value = c.ending;
    EXPECT_EQ(failure_of([&] { run_command(mail); }), "no failure; console: ");
    EXPECT_EQ(dos.logged_texts(), c.line.empty()
                                      ? std::vector<std::string>{}
                                      : std::vector{logged + c.line});
  }
}

// A start that fails is logged before the run fails as it always has, and
// its report logged after.
TEST_F(Command, CommandThatCouldNotBeStartedIsLoggedAndFails) {
  struct Case {
    host::Outcome<host::CommandEnding> refusal;
    std::string command;
    std::string line;
  };
  const Case cases[] = {
      {refused<host::CommandEnding>(DosError::FileNotFound), "slmail",
       "command \"slmail\" could not be started with the "
       "interpreter \"C:\\DOS\\COMMAND.COM\" (DOS error 2)"},
      {refused<host::CommandEnding>(DosError::NotEnoughMemory), "slmail",
       "command \"slmail\" could not be started with the "
       "interpreter \"C:\\DOS\\COMMAND.COM\" (DOS error 8)"},
      {critical<host::CommandEnding>(2), "slmail",
       "command \"slmail\" could not be started with the "
       "interpreter \"C:\\DOS\\COMMAND.COM\" (critical device error 2)"},
      {{},
       std::string(125, 'x'),
       "command \"" + std::string(125, 'x') +
           "\" could not be started: it is longer than 124 bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    start_run("TALWICK ", dos);
    dos.system_log_lines.clear();
    start_result = c.refusal;
    std::string failure = failure_of([&] { run_command(c.command); });
    std::vector<std::string> texts = dos.logged_texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], c.line);
    EXPECT_TRUE(texts[1].starts_with(failure + " in module TALWICK"))
        << texts[1];
  }
}

TEST_F(Command, CommandGetsTheSavedCtrlCCheckingAndTheRunKeepsItsChange) {
  dos.checking = true;
  start_run("TALWICK ", dos);
  command_sets_checking = false;
  run_command("first");
  EXPECT_FALSE(dos.checking);
  command_sets_checking.reset();
  run_command("second");
  EXPECT_FALSE(dos.checking);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[0].checking);
  EXPECT_FALSE(starts[1].checking); // as the first command left it

  // The end puts back what the last command left; here the first's "off".
  EXPECT_THROW(end_program(), RunEnded);
  EXPECT_FALSE(dos.checking);
}

TEST_F(Command, RefusedStartTakesTheCheckingBackBeforeItFails) {
  dos.checking = false;
  start_run("TALWICK ", dos);
  command_sets_checking = true;
  start_result = refused<host::CommandEnding>(DosError::FileNotFound);
  EXPECT_EQ(failure_of([] { run_command("x"); }), "Illegal function call");
  EXPECT_FALSE(starts.at(0).checking);
  EXPECT_TRUE(dos.checking); // saved after the start, put back at the end
}

// The same failing calls, each written at two places.
TEST_F(Command, FailureIsReportedAtTheSiteOfTheCommand) {
  start_result = refused<host::CommandEnding>(DosError::FileNotFound);
  constexpr ReportSite where{0x4321, 0x0042};
  for (const std::string &command : {std::string(125, 'x'), std::string("x")}) {
    start_run("TALWICK ", dos);
    failure_of([&] { nocarrier::run_command(command, where); });
    EXPECT_TRUE(dos.console.ends_with(" at address 4321:0042\r\n"))
        << dos.console;
  }
}

// The interpreter is a script on the host that records the words it was
// started with, one per line in brackets.
class CommandOnHost : public TextFileRun {
protected:
  void SetUp() override {
    TextFileRun::SetUp();
    dos.on_environment = [this] {
      return std::vector<std::string>{"COMSPEC=" + interpreter};
    };
  }

  void make_interpreter(int exit_status = 0) {
    write_script(interpreter,
                 ": > '" + dir / "words" +
                     "'\n"
                     "for word; do printf '[%s]\\n' \"$word\" >> '" +
                     dir / "words" + "'; done\nexit " +
                     std::to_string(exit_status) + "\n");
  }

  std::string interpreter = dir / "command.sh";
};

TEST_F(CommandOnHost, InterpreterGetsSlashCAndTheTextAsOneWord) {
  make_interpreter();
  const std::pair<std::string, std::string> cases[] = {
      {"slmail -t sysop -f dropcr.per",
       "[/C]\n[slmail -t sysop -f dropcr.per]\n"},
      {"O'BRIEN $(x) `y` a;b * \"q\"",
       "[/C]\n[O'BRIEN $(x) `y` a;b * \"q\"]\n"},
      {"", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(failure_of([&] { run_command(c.first); }),
              "no failure; console: ");
    EXPECT_EQ(file("words"), c.second) << c.first;
  }
}

TEST_F(CommandOnHost, InterpreterEndingWithAnErrorIsNoFailure) {
  make_interpreter(3);
  EXPECT_EQ(failure_of([] { run_command("slmail"); }), "no failure; console: ");
  EXPECT_EQ(file("words"), "[/C]\n[slmail]\n");
}

TEST_F(CommandOnHost, InterpreterThatCannotBeStartedFails) {
  const std::pair<const char *, std::function<void()>> cases[] = {
      {"missing", [] {}},
      {"a directory",
       [this] { std::filesystem::create_directory(interpreter); }},
      {"not executable", [this] { write_file(interpreter, "#!/bin/sh\n"); }},
  };
  for (const auto &c : cases) {
    std::filesystem::remove_all(interpreter);
    c.second();
    start_run("TALWICK ", dos);
    EXPECT_EQ(failure_of([] { run_command("slmail"); }),
              "Illegal function call")
        << c.first;
  }
}

} // namespace
} // namespace nocarrier::testing
