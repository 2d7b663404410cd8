// DOS names on the host: case-insensitive resolution, lower-case creation,
// 8.3 names and DOS wildcards in directory searches.
#include "host/common/dos_name_rules.h"
#include "host/posix/dos_names.h"
#include "host_fixture.h"

#include <gtest/gtest.h>

namespace nocarrier::host::testing {
namespace {

// Drives the DOS calls with DOS paths against real host files and checks which entry, error or
// listing comes back. The tests on this fixture lay out files with at() first, then get a Dos from
// host_with() and act through it. The name and pattern rules are also checked directly, as plain
// functions with no files. The search test at the end joins both: an entry is listed only if its
// host name fits 8.3 and the pattern matches.
class Names : public HostTest {};

TEST_F(Names, OpenFindsTheEntryCaseInsensitivelyExactNameFirst) {
  write_file(at("dropcr.chk"), "marker");
  write_file(at("Abc.txt"), "Abc");
  write_file(at("aBC.TXT"), "aBC");
  write_file(at("EXACT.TXT"), "upper");
  write_file(at("exact.txt"), "lower");
  make_directories("Bbs/Node");
  write_file(at("Bbs/Node/x.dat"), "deep");
  Dos &dos = host_with();
  // ABC.TXT fits both Abc.txt and aBC.TXT; 'A' (0x41) sorts before 'a' (0x61), so Abc.txt is read.
  // Exact.Txt likewise falls to EXACT.TXT, since its second byte 'X' comes before 'x'. Directory
  // parts are matched the same way, with either slash.
  const std::pair<const char *, const char *> cases[] = {
      {"D:\\DROPCR.CHK", "marker"}, {"DROPCR.CHK", "marker"},
      {"dropcr.chk", "marker"},     {"D:/Dropcr.Chk", "marker"},
      {"ABC.TXT", "Abc"}, // no exact name: the first in byte order
      {"EXACT.TXT", "upper"},       {"exact.txt", "lower"},
      {"Exact.Txt", "upper"},       {"D:\\BBS\\NODE\\X.DAT", "deep"},
      {"bbs/node\\X.DAT", "deep"},
  };
  for (auto [path, content] : cases) {
    Outcome<std::string> got = read_through(dos, path);
    EXPECT_TRUE(got.ok()) << path;
    EXPECT_EQ(got.value, content) << path;
  }
}

TEST_F(Names, CurrentDirectoryPartKeepsTheRealCaseOfTheWorkingDirectory) {
  make_directories("WORK");
  make_directories("work");
  write_file(at("WORK/x.dat"), "upper");
  write_file(at("work/x.dat"), "lower");
  // From inside work, D:\WORK must mean this directory, although WORK would be the exact match.
  enter("work");
  Dos &dos = host_with();
  EXPECT_EQ(read_through(dos, "D:\\WORK\\X.DAT").value, "lower");
  EXPECT_EQ(read_through(dos, "X.DAT").value, "lower");
  // The same Dos is used after the move, so the preference has to follow the current directory and
  // not one remembered from the start.
  enter("");
  EXPECT_EQ(read_through(dos, "D:\\WORK\\X.DAT").value, "upper");
}

TEST_F(Names, CreateMakesNewNamesLowerCaseAndReusesAnExistingEntry) {
  // The old text is longer than "new", so reading back exactly "new" also shows that create
  // empties an existing file.
  write_file(at("warning.lst"), "old ledger");
  Dos &dos = host_with();
  const std::pair<const char *, const char *> cases[] = {
      {"D:\\DROPCR.CHK", "dropcr.chk"},
      {"WARNING.LST", "warning.lst"},
      {"D:\\\xc9T\xc9.TXT", "\xc9t\xc9.txt"}, // only A-Z are lowered
  };
  for (auto [path, host_name] : cases) {
    Outcome<Handle> handle = dos.create(path);
    ASSERT_TRUE(handle.ok()) << path;
    EXPECT_TRUE(dos.write(handle.value, bytes_of("new")).ok());
    EXPECT_TRUE(dos.close(handle.value).ok());
    EXPECT_EQ(read_file(at(host_name)), "new") << path;
  }
  // The whole listing is compared, so an extra WARNING.LST beside warning.lst would fail here. The
  // name starting with 0xC9 comes last because that byte is above 'w' (0x77).
  EXPECT_EQ(
      posix::directory_entries(at("")),
      (std::vector<std::string>{"dropcr.chk", "warning.lst", "\xc9t\xc9.txt"}));
}

TEST_F(Names, MissingDirectoryIsPathNotFoundMissingFileIsFileNotFound) {
  write_file(at("file.txt"), "");
  make_directories("bbs");
  Dos &dos = host_with();
  struct Case {
    const char *path;
    DosError open; // and delete
    DosError create;
  };
  // FileNotFound is for a missing last part in a directory that exists. A missing directory, a
  // file used as one, an empty part or an unknown drive gives PathNotFound, for create too.
  const Case cases[] = {
      {"D:\\NOPE.TXT", DosError::FileNotFound, DosError::None},
      {"D:\\BBS\\NOPE.TXT", DosError::FileNotFound, DosError::None},
      {"D:\\NODIR\\X.TXT", DosError::PathNotFound, DosError::PathNotFound},
      {"NODIR\\X.TXT", DosError::PathNotFound, DosError::PathNotFound},
      {"D:\\FILE.TXT\\X.TXT", DosError::PathNotFound, DosError::PathNotFound},
      {"D:\\BBS\\", DosError::PathNotFound, DosError::PathNotFound},
      {"D:\\\\BBS\\X.TXT", DosError::PathNotFound, DosError::PathNotFound},
      {"Q:\\X.TXT", DosError::PathNotFound, DosError::PathNotFound},
      {"1:X.TXT", DosError::PathNotFound, DosError::PathNotFound},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos.open(c.path, Access::Read).error, c.open);
    // Read before delete_file runs, as that call may set the extended error anew.
    EXPECT_EQ(dos.extended_error(), c.open);
    EXPECT_EQ(dos.delete_file(c.path).error, c.open);
    // Create has to come last: where it succeeds it makes the file that open and delete were
    // expected to miss.
    Outcome<Handle> created = dos.create(c.path);
    EXPECT_EQ(created.error, c.create);
    if (created.ok()) {
      dos.close(created.value);
    }
  }
}

TEST(DosNames, ValidEightThreeNames) {
  // Eight and three characters are the limits, so ABCDEFGHI (nine) and A.ABCD (four) fail. A dot
  // needs text on both sides, and bytes above 0x7F are allowed.
  const std::pair<const char *, bool> cases[] = {
      {"A", true},
      {"dropcr.chk", true},
      {"ABCDEFGH.IJK", true},
      {"\xe9t\xe9.\x80", true},
      {"a-b_c~1.$$$", true},
      {"ABCDEFGHI", false},
      {"A.ABCD", false},
      {"A.", false},
      {".A", false},
      {".", false},
      {"..", false},
      {"A.B.C", false},
      {"A B", false},
      {"A\tB", false},
      {"A\"B", false},
      {"A*", false},
      {"A?", false},
      {"A\\B", false},
      {"A+B", false},
      {"A,B", false},
      {"A:B", false},
      {"A;B", false},
      {"A<B", false},
      {"A=B", false},
      {"A>B", false},
      {"A[B", false},
      {"A]B", false},
      {"A|B", false},
      {"", false},
  };
  for (auto [name, valid] : cases) {
    EXPECT_EQ(valid_dos_name(name), valid) << name;
  }
}

TEST(DosNames, WildcardsMatchByDosRules) {
  struct Case {
    const char *pattern;
    const char *name;
    bool matches;
  };
  const Case cases[] = {
      {"DROPCR.CHK", "DROPCR.CHK", true},
      {"DROPCR.CHK", "DROPCR.CHX", false},
      {"dropcr.chk", "DROPCR.CHK", true},
      {"*", "NOEXT", true},
      {"*", "NAME.EXT", false}, // * fills only its own field
      {"*.*", "NOEXT", true},
      {"*.*", "NAME.EXT", true},
      {"D*.CHK", "DROPCR.CHK", true},
      {"D*.CHK", "XROPCR.CHK", false},
      {"DR*CR.CHK", "DRXXXX.CHK", true}, // after * the field is ignored
      {"A?.PER", "A.PER", true},         // ? matches the blank padding
      {"A?.PER", "AB.PER", true},
      {"A?.PER", "ABC.PER", false},
      {"*.T?", "X.T", true},
      {"*.T*", "X", false},
      {"A", "A.TXT", false},
      {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true}, // cut to 8+3
      {"????????.???", "ABCDEFGH.IJK", true},
      {"\xe9*", "\xe9T\xe9", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(matches_dos_pattern(c.pattern, c.name), c.matches)
        << c.pattern << " against " << c.name;
  }
}

// Everything a search hands out, or the error that ended it first.
std::pair<std::vector<std::string>, DosError> search(Dos &dos,
                                                     std::string_view pattern) {
  std::vector<std::string> names;
  // Carries the position of the search from find_first to each find_next, so one record has to
  // serve the whole loop.
  SearchRecord record;
  Outcome<std::string> found = dos.find_first(pattern, record);
  while (found.ok()) {
    names.push_back(found.value);
    found = dos.find_next(record);
  }
  // The loop ends only on a failed call, so an error is returned even after a full listing:
  // NoMoreFiles is the normal end.
  return {names, found.error};
}

TEST_F(Names, SearchHandsOutRegularFilesWithDosNamesInHostOrder) {
  make_directories("find/dir.txt");
  for (const char *name :
       {"a.txt", "B.TXT", "Dropcr.Chk", "noext", "toolongname.txt", "x.y.txt",
        "my file.txt", "x+y.txt", ".hidden", "ext.long"}) {
    write_file(at("find/") + name, "");
  }
  write_file(at("find/ro.txt"), "");
  make_read_only(at("find/ro.txt"));
  // A link counts as what it points to: this one is listed as a regular file, while the dangling
  // one is left out.
  std::filesystem::create_symlink("a.txt", at("find/link.txt"));
  std::filesystem::create_symlink("nowhere", at("find/dangle.txt"));
  Dos &dos = host_with();
  using List = std::vector<std::string>;
  struct Case {
    const char *pattern;
    List names;
    DosError end;
  };
  // Order follows the host names' bytes, not the upper-case names handed out: B.TXT (0x42)
  // precedes a.txt (0x61), which is shown as A.TXT. Nothing matching in an existing directory is
  // FileNotFound.
  const Case cases[] = {
      {"D:\\FIND\\*.TXT", List{"B.TXT", "A.TXT", "LINK.TXT", "RO.TXT"},
       DosError::NoMoreFiles},
      {"FIND\\*.*",
       List{"B.TXT", "DROPCR.CHK", "A.TXT", "LINK.TXT", "NOEXT", "RO.TXT"},
       DosError::NoMoreFiles},
      {"find/*", List{"NOEXT"}, DosError::NoMoreFiles},
      {"D:\\FIND\\dropcr.chk", List{"DROPCR.CHK"}, DosError::NoMoreFiles},
      {"D:\\FIND\\DIR.TXT", List{}, DosError::FileNotFound},
      {"D:\\FIND\\*.ZZZ", List{}, DosError::FileNotFound},
      {"D:\\MISSING\\*.*", List{}, DosError::PathNotFound},
  };
  for (const Case &c : cases) {
    auto [names, end] = search(dos, c.pattern);
    EXPECT_EQ(names, c.names) << c.pattern;
    EXPECT_EQ(end, c.end) << c.pattern;
  }
}

} // namespace
} // namespace nocarrier::host::testing
