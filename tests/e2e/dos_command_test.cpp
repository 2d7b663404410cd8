// dos-command as COMSPEC runs it: its own commands with DOS name rules, and
// other programs started straight from PATH with their words as they stand.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh pair of directories. The helper programs and what they record live in
// bin, apart from the working directory, so listing() shows just what a command line made or left
// there. A test fills the directory with make(), runs shell() and compares output, status,
// listing() and, for started programs, words().
class DosCommand : public ::testing::Test {
protected:
  TempDir bbs; // the working directory
  TempDir bin; // the whole PATH

  // rec writes to an absolute path in bin, so its record does not turn up in listing(). printf
  // repeats its format for every argument, so a word that wrongly kept a blank inside would stay
  // on one line and show.
  void SetUp() override {
    // Each word it was started with on a line of its own.
    program("rec", "printf '%s\\n' \"$@\" > '" + bin / "words" + "'\n");
    program("exits", "exit \"$1\"\n");
  }

  void program(const std::string &name, const std::string &body) const {
    write_script(bin / name, body);
  }

  // PATH holds bin and nothing else, so a program is found only if the test put it there. The bare
  // NOCARRIER_DRIVES takes a drive mapping of the tester's own environment away.
  [[nodiscard]] RunResult shell(std::vector<std::string> arguments,
                                std::string input = "") const {
    return run(Invocation{
        built_program("dos-command"), std::move(arguments), bbs.path(),
        environment_with({"PATH=" + bin.path(), "NOCARRIER_DRIVES"}),
        std::move(input)});
  }

  // Makes the blank-separated names; one with a trailing / is a directory.
  void make(const std::string &names) const {
    std::istringstream in(names);
    for (std::string name; in >> name;) {
      if (name.back() == '/')
        fs::create_directory(bbs / name);
      else
        write_file(bbs / name, name + "\r\n");
    }
  }

  // The names in the working directory, sorted and blank-separated.
  [[nodiscard]] std::string listing() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(bbs.path()))
      names.push_back(entry.path().filename().string());
    // The iterator gives the names in no set order. Sorted by byte, a.lst comes before abc.per and
    // b.per, and the expected strings must be written in that order.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto &name : names)
      text += (text.empty() ? "" : " ") + name;
    return text;
  }

  [[nodiscard]] std::string words() const {
    return file_exists(bin / "words") ? read_file(bin / "words")
                                      : "(not started)";
  }
};

// files and left name what is there before and after the line is run, but left follows listing():
// sorted, and a directory without its /, so dropcr.chk/ becomes dropcr.chk.
struct FileCase {
  const char *files;
  const char *read_only; // one of the files, or ""
  const char *line;
  const char *out;
  int status;
  const char *left;
};

// The whole line goes in as one argument after /C. For del a?.per, a.per matches with nothing for
// the ?, a1.per and ab.per with one character, and abc.per has one too many, so it stays with
// a.lst and b.per.
TEST_F(DosCommand, FileCommandsFollowDosRules) {
  const FileCase cases[] = {
      // The marker removal as talwick hands it over.
      {"dropcr.chk", "", "if exist dropcr.chk del dropcr.chk", "", 0, ""},
      {"warning.lst", "", "if exist dropcr.chk del dropcr.chk", "", 0,
       "warning.lst"},
      {"DROPCR.CHK", "", "if exist dropcr.chk del dropcr.chk", "", 0, ""},
      // A directory is no file.
      {"dropcr.chk/", "", "if exist dropcr.chk del dropcr.chk", "", 0,
       "dropcr.chk"},
      {"dropcr.chk/", "", "del dropcr.chk", "File not found\r\n", 1,
       "dropcr.chk"},
      {"a.per", "", "if not exist dropcr.chk del a.per", "", 0, ""},
      {"a.per dropcr.chk", "", "if not exist dropcr.chk del a.per", "", 0,
       "a.per dropcr.chk"},
      {"a.per b.per", "", "IF Exist A.PER If EXIST b.per ERASE *.Per", "", 0,
       ""},
      {"a.per", "", "if exist a.per if exist b.per del a.per", "", 0, "a.per"},
      {"a.per", "", "if exist *.per del *.per", "", 0, ""},
      // ? stands for one character, or none at the end of a part.
      {"a.per a1.per ab.per abc.per b.per a.lst", "", "del a?.per", "", 0,
       "a.lst abc.per b.per"},
      {"a.per b.per dropcr.per a.lst", "", "erase *.per", "", 0, "a.lst"},
      {"dropcr.chk", "", " \t DEL\t dropcr.chk \t", "", 0, ""},
      {"dropcr.chk", "dropcr.chk", "del dropcr.chk", "Access denied\r\n", 1,
       "dropcr.chk"},
      {"a.lst", "", "del dropcr.per", "File not found\r\n", 1, "a.lst"},
      {"a.lst", "", "del", "Required parameter missing\r\n", 1, "a.lst"},
      {"a.per b.per", "", "del a.per b.per", "Too many parameters\r\n", 1,
       "a.per b.per"},
      {"", "", "del a+b.per", "Invalid filename\r\n", 1, ""},
      {"", "", "del q:a.per", "Invalid drive\r\n", 1, ""},
      {"a.per", "", "if exist a.per", "Syntax error\r\n", 1, "a.per"},
      {"a.per", "", "if exists a.per del a.per", "Syntax error\r\n", 1,
       "a.per"},
      {"a.per", "", "if not a.per del a.per", "Syntax error\r\n", 1, "a.per"},
      {"", "", "if", "Syntax error\r\n", 1, ""},
      {"dropcr.chk", "", "rem del dropcr.chk", "", 0, "dropcr.chk"},
      {"dropcr.chk", "", "", "", 0, "dropcr.chk"},
  };
  for (const FileCase &c : cases) {
    SCOPED_TRACE(c.line);
    // The rows share the fixture's directory, so what one left must go before the next. remove_all
    // also takes the directories that some rows make.
    for (const auto &entry : fs::directory_iterator(bbs.path()))
      fs::remove_all(entry.path());
    make(c.files);
    // An empty name joined to bbs would mean the directory itself and make that read-only.
    if (*c.read_only != '\0')
      make_read_only(bbs / c.read_only);
    RunResult result = shell({"/C", c.line});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(listing(), c.left);
  }
}

TEST_F(DosCommand, SlashCAloneAndAnEmptyLineDoNothing) {
  for (const char *slash_c : {"/C", "/c"}) {
    RunResult result = shell({slash_c});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
  }
}

// The status at the end is that of the last command run. In the first row the program exits gives
// 3, exit keeps it, and del b.per behind it is not run, so b.per stays. In the second, exits 4
// comes after EXIT, so the status is 0.
TEST_F(DosCommand, StandardInputRunsLinesUntilExit) {
  const struct {
    const char *input;
    const char *out;
    int status;
    const char *left;
  } cases[] = {
      {"rem first\r\ndel a.per\r\n \t\r\nexits 3\r\nexit\r\ndel b.per\r\n", "",
       3, "b.per"},
      {"del b.per\nEXIT\nexits 4\n", "", 0, "a.per"},
      // Without exit, to the end; the last line has no line end.
      {"del a.per\r\ndel nothing.per", "File not found\r\n", 1, "b.per"},
      {"", "", 0, "a.per b.per"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    make("a.per b.per");
    RunResult result = shell({}, c.input);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(listing(), c.left);
    fs::remove(bbs / "a.per");
    fs::remove(bbs / "b.per");
  }
}

TEST_F(DosCommand, AnyOtherFirstArgumentGetsAOneLineUsage) {
  RunResult result = shell({"-x", "del", "a.per"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out, "");
  // The first line end stands at the very end, so there is exactly one line and it is complete.
  EXPECT_EQ(result.out.find("\r\n"), result.out.size() - 2) << result.out;
}

TEST_F(DosCommand, ProgramWordsArriveExactlyAsTheyStand) {
  // A file a shell would glob * into, and names it would create.
  make("x.per");
  // A run of tabs and blanks must count as one separator. A POSIX shell would stumble over the
  // single quote, run $(id), cut at the ; and turn * into x.per.
  const std::string mail_line =
      "rec s mail\t-t  O'BRIEN \t$(id) a;b * -x dropcr.wrn";
  const std::string mail_words =
      "s\nmail\n-t\nO'BRIEN\n$(id)\na;b\n*\n-x\ndropcr.wrn\n";
  const struct {
    std::vector<std::string> arguments;
    std::string input;
    std::string words;
  } cases[] = {
      {{"/C", mail_line}, "", mail_words},
      {{}, mail_line + "\r\n", mail_words},
      {{"/C", "if not exist dropcr.chk " + mail_line}, "", mail_words},
      {{"/c", "rec", "a  b", "c"}, "", "a\nb\nc\n"},
      {{"/C", "rec $(touch pwned) `touch pwned` ;touch pwned |touch >pwned "
              "\"q\" \\z"},
       "",
       "$(touch\npwned)\n`touch\npwned`\n;touch\npwned\n|touch\n>pwned\n\"q\"\n"
       "\\z\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words);
    // Without this, a case whose program did not start would be judged by the words of the case
    // before.
    fs::remove(bin / "words");
    RunResult result = shell(c.arguments, c.input);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(words(), c.words);
    EXPECT_EQ(listing(), "x.per");
  }
}

TEST_F(DosCommand, ProgramStatusPassesThrough) {
  // plain is on PATH but cannot be started, and gets the same message and status as a name that is
  // not there.
  write_file(bin / "plain", "not a program\n");
  const struct {
    const char *line;
    const char *out;
    int status;
  } cases[] = {
      {"exits 0", "", 0},
      {"exits 42", "", 42},
      {"if exist nothing.per exits 5", "", 0},
      {"nosuchprogram a.per", "Bad command or file name\r\n", 1},
      {"plain", "Bad command or file name\r\n", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    RunResult result = shell({"/C", c.line});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
  }
}

} // namespace
} // namespace nocarrier::testing
