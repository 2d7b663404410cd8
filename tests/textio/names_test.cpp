// File names as full paths: drive, current directory, 8.3 shaping, dots,
// forbidden characters, the length limit; and which open files conflict.
#include "text_file_run.h"
#include "textio/names.h"

#include <gtest/gtest.h>

#include <string>

namespace nocarrier::testing {
namespace {

using host::DosError;
using host::Outcome;

// Failures are compared by their exact text, so these strings must match what failure_of returns,
// character for character.
const std::string bad_name = "Bad file name";
const std::string unavailable = "Device unavailable";

// Zero or a negative count gives an empty string, because the loop body never runs.
std::string repeated(const std::string &text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i)
    result += text;
  return result;
}

// C: is the current drive with \BBS as its current directory, A: stands at
// its root; no other drive exists.
class Names : public TextFileRun {
protected:
  // The base set-up goes first, so that nothing it does to dos can replace the hooks installed
  // here.
  void SetUp() override {
    TextFileRun::SetUp();
    // A DriveIndex counts from 0 and a DriveNumber from 1: C: is index 2 here but number 3 in the
    // hooks below, and A: is number 1.
    dos.on_current_drive = [] { return host::DriveIndex{2}; };
    dos.on_drive_exists = [](host::DriveNumber drive) {
      return drive.value == 1 || drive.value == 3;
    };
    dos.on_current_directory = [this](host::DriveNumber drive) {
      // Counts each query, which lets a test prove that a name was resolved without asking for the
      // directory.
      ++directory_reads;
      return Outcome<std::string>{{}, drive.value == 3 ? c_directory : ""};
    };
  }

  // The full path of the name, or the text of the failure it raised.
  std::string full_path(std::string_view name) {
    // After a failure, converted still holds the result of the last successful call, so read it
    // only when a path came back.
    std::string failure = failure_of([&] { converted = make_full_path(name); });
    return failure == "no failure; console: " ? converted.text : failure;
  }

  // Written without drive, leading or trailing backslash; empty means the root. The hook reads it
  // at each call, so a test may change it at any time.
  std::string c_directory = "BBS";
  int directory_reads = 0;
  FullPath converted;
};

TEST_F(Names, FullPathOfEachKindOfName) {
  // A component without a dot is split after eight characters: ABCDEFGHIJKL becomes ABCDEFGH.IJK
  // and the L is dropped. An extension is cut to three, which is why the space in "NAME.EXT "
  // vanishes while the one in "NAME " stays as a fifth character. Slashes keep the form in which
  // they were typed.
  const std::pair<std::string, std::string> cases[] = {
      {"dropcr.chk", "C:\\BBS\\DROPCR.CHK"},
      {"DROPCR.CHK", "C:\\BBS\\DROPCR.CHK"},
      {"", "C:\\BBS\\"},
      {"\\x.y", "C:\\X.Y"},
      {"/x.y", "C:/X.Y"},
      {"sub/x\\y", "C:\\BBS\\SUB/X\\Y"},
      {"sub\\", "C:\\BBS\\SUB\\"},
      {"C:\\X", "C:\\X"},
      {"c:x", "C:\\BBS\\X"},
      {"a:x", "A:\\X"},
      {"1:X", unavailable},
      {"@:X", unavailable}, // the character before A
      {"Q:X", unavailable},
      {"ABCDEFGHIJKL", "C:\\BBS\\ABCDEFGH.IJK"},
      {"NAME.TEXT", "C:\\BBS\\NAME.TEX"},
      {"ABCDEFGHI.TXT", bad_name},
      {"A.B.C", bad_name},
      {"NAME.EXT ", "C:\\BBS\\NAME.EXT"},
      {"NAME ", "C:\\BBS\\NAME "},
      {"A B", "C:\\BBS\\A B"},
      {"A?.PER", "C:\\BBS\\A?.PER"},
      {"\xe9t\xe9", "C:\\BBS\\\xe9T\xe9"}, // no case mapping above 127
      {"!#$%&'()", "C:\\BBS\\!#$%&'()"},
      {"-@^_`{}~", "C:\\BBS\\-@^_`{}~"},
      // Dots.
      {".X", bad_name},
      {"...", bad_name},
      {"..X", bad_name},
      {".", "C:\\BBS\\"},
      {".\\X", "C:\\BBS\\X"},
      {"SUB\\.\\X", "C:\\BBS\\SUB\\X"},
      {"..", "C:\\"},
      {"..\\X", "C:\\X"},
      {"SUB\\..", "C:\\BBS\\"},
      {"\\TEMP\\..\\X.Y", "C:\\X.Y"},
      {"\\.", "C:\\"},
      {"\\..", bad_name},
      {"..\\..", bad_name},
      {"..\\..\\X", bad_name},
  };
  for (const auto &[name, expected] : cases)
    EXPECT_EQ(full_path(name), expected) << name;
}

TEST_F(Names, ForbiddenCharactersAreBadFileNames) {
  std::string forbidden = "+,:;<=>[]|\"\t\x01\x1f";
  // The character is placed third, so the colon in "XY:Z" cannot pass for the end of a drive
  // prefix. It is printed as a number because some of these are control characters.
  for (char c : forbidden)
    EXPECT_EQ(full_path(std::string("XY") + c + "Z"), bad_name) << int(c);
}

TEST_F(Names, CurrentDirectoryOnlyForNamesNotFromTheRoot) {
  full_path("C:\\X");
  full_path("\\X");
  full_path("/X");
  // The fixture is built anew for each test, so the count starts at 0 and covers just the three
  // calls above.
  EXPECT_EQ(directory_reads, 0);
  full_path("X");
  EXPECT_EQ(directory_reads, 1);
}

TEST_F(Names, AtTheRootTheSeparatorIsNotDoubled) {
  c_directory = "";
  EXPECT_EQ(full_path("x.y"), "C:\\X.Y");
  EXPECT_EQ(full_path(""), "C:\\");
  EXPECT_EQ(full_path(".."), bad_name);
}

TEST_F(Names, WildcardFlagAndLastComponentPosition) {
  const struct {
    const char *name;
    const char *path;
    bool wildcard;
    // Zero-based index of the first character after the last separator. "C:\BBS\" has 7
    // characters, so a file there starts at 7; when the path ends in a separator, the index equals
    // its length, as in 11 for "C:\BBS\SUB\".
    std::size_t last;
  } cases[] = {
      {"dropcr.chk", "C:\\BBS\\DROPCR.CHK", false, 7},
      {"A?.PER", "C:\\BBS\\A?.PER", true, 7},
      {"*.*", "C:\\BBS\\*.*", true, 7},
      {"X\\A?", "C:\\BBS\\X\\A?", true, 9},
      {"A*\\X", "C:\\BBS\\A*\\X", false, 10},
      {"A?\\..\\B", "C:\\BBS\\B", false, 7},
      {"\\TEMP\\X.Y", "C:\\TEMP\\X.Y", false, 8},
      {"\\TEMP\\..\\X.Y", "C:\\X.Y", false, 3},
      {"SUB\\", "C:\\BBS\\SUB\\", false, 11},
      {"SUB\\..", "C:\\BBS\\", false, 7},
      {"..", "C:\\", false, 3},
      {"", "C:\\BBS\\", false, 7},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(full_path(c.name), c.path) << c.name;
    // Just the last component of the finished path counts: A*\X is no wildcard, and neither is
    // A?\..\B, whose question mark is gone.
    EXPECT_EQ(converted.wildcard, c.wildcard) << c.name;
    EXPECT_EQ(converted.last_component, c.last) << c.name;
  }
}

TEST_F(Names, FullPathHoldsAtMost129Characters) {
  // "C:" and 127 characters.
  const std::string deep = "\\" + repeated("abcdefgh\\", 14);
  // 2 for "C:", 1 for the first backslash and 14 times 9 make exactly 129; the X below would be
  // number 130.
  EXPECT_EQ(full_path(deep), "C:" + repeated("\\ABCDEFGH", 14) + "\\");
  EXPECT_EQ(full_path(deep + "X"), bad_name);
  // Too long on the way, even though ".." would shorten it again.
  EXPECT_EQ(full_path(deep + ".."), bad_name);

  // "C:\", the current directory and "\" count as well.
  c_directory = repeated("ABCDEFGH\\", 13) + "ABCDEFGH"; // 125 characters
  // 3 + 125 + 1 = 129 still fits. One more character fails, whether it comes from the name or, as
  // below, from the directory.
  EXPECT_EQ(full_path(""), "C:\\" + c_directory + "\\");
  EXPECT_EQ(full_path("X"), bad_name);
  c_directory += "I";
  EXPECT_EQ(full_path(""), bad_name);
}

TEST_F(Names, DriveWhoseDirectoryCannotBeReadIsUnavailable) {
  const std::pair<Outcome<std::string>, std::string> cases[] = {
      {refused<std::string>(DosError::InvalidDrive), unavailable},
      {refused<std::string>(DosError::PathNotFound), unavailable},
      {critical<std::string>(0x02), "Disk not ready"},
  };
  for (const auto &c : cases) {
    // Replaces the fixture's hook, so c_directory and directory_reads play no part in this test.
    dos.on_current_directory = [&](host::DriveNumber) { return c.first; };
    EXPECT_EQ(full_path("X"), c.second);
    EXPECT_EQ(full_path("\\X"), "C:\\X"); // the directory is not needed
  }
}

// On the real host: a file is open in the working directory.
class OpenConflicts : public TextFileRun {};

TEST_F(OpenConflicts, OnlyInputSharesWithInput) {
  const struct {
    OpenMode open;
    // Whether the check passes Input as a mode in which the file may already be open; otherwise an
    // empty list is passed and every open mode conflicts.
    bool input_shareable;
    bool conflict;
  } cases[] = {
      {OpenMode::Input, true, false}, {OpenMode::Input, false, true},
      {OpenMode::Output, true, true}, {OpenMode::Output, false, true},
      {OpenMode::Append, true, true}, {OpenMode::Append, false, true},
  };
  write_file(dir / "a.txt", "A\r\n");
  for (const auto &c : cases) {
    // The first two spell the open file differently, in case and with a leading ".\", and must be
    // recognised through their full path. The third is another file and must never conflict.
    for (const char *name : {"A.TXT", ".\\a.txt", "b.txt"}) {
      start_run("TALWICK ", dos);
      open_text_file(c.open, 1, "a.txt");
      std::string path = make_full_path(name).text;
      std::string failure = failure_of([&] {
        if (c.input_shareable)
          check_not_open(path, {OpenMode::Input});
        else
          check_not_open(path, {});
      });
      bool same_file = name[0] != 'b';
      EXPECT_EQ(failure, c.conflict && same_file ? "File already open"
                                                 : "no failure; console: ")
          << name << " open mode " << int(c.open);
      // Number 1 and a.txt are used again in the next round, so the file has to be closed here;
      // EXPECT_EQ lets the loop get this far even after a mismatch.
      close_text_file({1});
    }
  }
}

} // namespace
} // namespace nocarrier::testing
