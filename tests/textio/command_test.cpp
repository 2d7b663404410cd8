// Running a command line: the interpreter started, the command tail it gets,
// Ctrl-C checking around it, and the failures of a start.
#include "text_file_run.h"
#include "textio/command.h"

#include <gtest/gtest.h>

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
  // The count is one raw byte and leaves out the CR: "/C x" is counted as 4. The cast to char
  // makes + put that byte in front of the text.
  return static_cast<char>(text.size()) + text + "\r";
}

// Both texts are strings of their own because on_execute is handed only views.
struct Start {
  std::string program;
  std::string tail;
  bool checking; // Ctrl-C checking while the command ran
};

// Starting the interpreter is scripted: each start is recorded, and the
// command may change Ctrl-C checking and be refused.
class Command : public TextFileRun {
protected:
  void SetUp() override {
    TextFileRun::SetUp();
    // The lambda reads the member at the time of the call, so a test may change environment after
    // SetUp and the next command sees the change.
    dos.on_environment = [this] { return environment; };
    programs.on_execute = [this](std::string_view program,
                                 std::string_view tail) {
      // Recorded before the command's own change is made: starts tells what the command was given,
      // dos.checking afterwards what it left behind.
      starts.push_back({std::string(program), std::string(tail), dos.checking});
      if (command_sets_checking)
        dos.checking = *command_sets_checking;
      // The change above is made even when the start is then refused, which
      // RefusedStartTakesTheCheckingBackBeforeItFails builds on.
      return start_result;
    };
  }

  std::vector<std::string> environment = {"PATH=/bin",
                                          "COMSPEC=C:\\DOS\\COMMAND.COM"};
  std::vector<Start> starts;
  // Empty: the command leaves the checking as it finds it.
  std::optional<bool> command_sets_checking;
  Status start_result;
};

TEST_F(Command, TailIsCountSlashCTheTextAndCr) {
  const std::string longest(124, 'x');
  // The count includes the three bytes of "/C ", so the longest text of 124 bytes gives 127, or
  // \x7f. An empty text gets no "/C " at all: its tail is a count of 0 and the CR, and the
  // interpreter is still started. Blanks, quotes and bytes from 0x80 pass unchanged. The length 2
  // is given because a NUL would end the literal.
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
  // One byte over the longest text above: with "/C " the count would be 128.
  EXPECT_EQ(failure_of([] { run_command(std::string(125, 'x')); }),
            "Illegal function call");
  EXPECT_TRUE(starts.empty());
}

TEST_F(Command, InterpreterIsTheFirstComspecEntryInUpperCase) {
  // The name has to be COMSPEC in capitals, directly followed by "=". Other spellings, longer
  // names and an entry without "=" are passed over, and with no match \COMMAND.COM is started. A
  // match is taken as it stands: an empty value does not fall back to the default, and blanks
  // around a path are kept.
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
    // A failure ends the run, so the next case needs one of its own.
    start_run("TALWICK ", dos);
    start_result = refused(error);
    EXPECT_EQ(failure_of([] { run_command("slmail"); }), text);
  }
}

TEST_F(Command, CommandGetsTheSavedCtrlCCheckingAndTheRunKeepsItsChange) {
  dos.checking = true;
  // start_run saves the checking, here on, and turns it off for the run. A command is started with
  // the saved value in force, and what it leaves becomes the new saved value: on for the first
  // command, off for the second and at the end.
  start_run("TALWICK ", dos);
  command_sets_checking = false;
  run_command("first");
  EXPECT_FALSE(dos.checking);
  // The second command changes nothing, so the "off" it is started with can only come from the
  // first.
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
  start_result = refused(DosError::FileNotFound);
  EXPECT_EQ(failure_of([] { run_command("x"); }), "Illegal function call");
  // at() throws when no start was recorded, where [] would read past the end.
  EXPECT_FALSE(starts.at(0).checking);
  EXPECT_TRUE(dos.checking); // saved after the start, put back at the end
}

// The same failing calls, each written at two places.
TEST_F(Command, FailureIsReportedAtTheSiteOfTheCommand) {
  // Only "x" gets as far as this refusal; the text of 125 bytes fails before a start. Both ways
  // must report the site that was passed in.
  start_result = refused(DosError::FileNotFound);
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
    // Only the environment is scripted here; programs.on_execute stays unset, so that the script
    // is really started.
    dos.on_environment = [this] {
      return std::vector<std::string>{"COMSPEC=" + interpreter};
    };
  }

  void make_interpreter(int exit_status = 0) {
    // The first line of the script empties the file on each start. Without it the case that passes
    // no words would still show those of the case before.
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
  // The text reaches the script as a single word with $(x), backquotes, ; and * unexpanded, so no
  // shell reads it on the way. An empty text passes no words, not even /C.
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
  // Only a start that is refused is a failure; exit status 3 of a command that did run is not.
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
    // Clears what the case before left, be it a directory or a file. For "missing" this is the
    // whole preparation.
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
