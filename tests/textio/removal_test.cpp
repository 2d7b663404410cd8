// Removing files by name or pattern in the working directory: what is
// deleted, what stays, and the failure that stops a removal.
#include "text_file_run.h"
#include "textio/removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nocarrier::testing {
namespace {

using host::DosError;
using host::SearchRecord;
using host::Status;

// What failure_of returns when the steps run through with nothing on the console. Any stray output
// would be appended and make the comparison fail.
const std::string no_failure = "no failure; console: ";

// Adds to the fixture the making and checking of whole sets of files, all relative to the working
// directory of the run.
class Removal : public TextFileRun {
protected:
  // Each file holds its own name.
  void make_files(const std::vector<std::string> &names) {
    for (const std::string &name : names) {
      // Needed for names such as sub/x.per; for a plain name the parent is the working directory
      // itself, and nothing is made.
      std::filesystem::create_directories(
          std::filesystem::path(dir / name).parent_path());
      write_file(dir / name, name);
    }
  }

  // The label goes into each message, since one test checks many cases with the same file names.
  void expect_files(const std::vector<std::string> &gone,
                    const std::vector<std::string> &staying,
                    const std::string &label) {
    for (const std::string &name : gone)
      EXPECT_FALSE(file_exists(dir / name)) << label << ": " << name;
    for (const std::string &name : staying) {
      // A missing file ends this helper before its bytes are read; the test that called it goes on
      // with its next case.
      ASSERT_TRUE(file_exists(dir / name)) << label << ": " << name;
      // Comparing the bytes also catches a file that is still there but was emptied or
      // overwritten.
      EXPECT_EQ(file(name), name) << label;
    }
  }
};

// One removal: the files made beforehand, the name or pattern given, and what must be left
// afterwards. Filled by position.
struct RemovalCase {
  std::vector<std::string> files;
  // Names out of files whose deletion must fail, which stops the removal at that match.
  std::vector<std::string> read_only;
  std::string given;
  // Compared with the whole result of failure_of, so a removal that succeeds is written as
  // no_failure and not as an empty text.
  std::string failure;
  std::vector<std::string> gone;
  std::vector<std::string> staying;
};

// The read-only b.per among a.per, b.per and c.per shows the order: a.per is already gone when the
// removal fails, and c.per is never reached.
TEST_F(Removal, DeletesEveryMatchUpToTheFirstThatCannotBe) {
  const RemovalCase cases[] = {
      {{"dropcr.per", "other.per"},
       {},
       "DROPCR.PER",
       no_failure,
       {"dropcr.per"},
       {"other.per"}},
      {{"DROPCR.PER"}, {}, "dropcr.per", no_failure, {"DROPCR.PER"}, {}},
      {{"a.per", "b.per", "c.per", "keep.txt"},
       {},
       "*.PER",
       no_failure,
       {"a.per", "b.per", "c.per"},
       {"keep.txt"}},
      {{"ab.per", "ac.per", "abc.per", "b1.per"},
       {},
       "A?.PER",
       no_failure,
       {"ab.per", "ac.per"},
       {"abc.per", "b1.per"}},
      {{"sub/x.per", "x.per"},
       {},
       "sub\\*.per",
       no_failure,
       {"sub/x.per"},
       {"x.per"}},
      {{"keep.txt"}, {}, "*.PER", "File not found", {}, {"keep.txt"}},
      {{"x.per"}, {}, "NODIR\\X.PER", "File not found", {}, {"x.per"}},
      {{"dropcr.per"},
       {"dropcr.per"},
       "dropcr.per",
       "Path/File access error",
       {},
       {"dropcr.per"}},
      {{"a.per", "b.per", "c.per"},
       {"b.per"},
       "*.PER",
       "Path/File access error",
       {"a.per"},
       {"b.per", "c.per"}},
      {{"x.per"}, {}, "X+Y.PER", "Bad file name", {}, {"x.per"}},
      {{"x.per"}, {}, "@:X.PER", "Device unavailable", {}, {"x.per"}},
  };
  for (const auto &c : cases) {
    make_files(c.files);
    for (const std::string &name : c.read_only)
      make_read_only(dir / name);
    // A failure ends the run, so each case needs a run of its own.
    start_run("TALWICK ", dos);
    EXPECT_EQ(failure_of([&] { remove_files(c.given); }), c.failure) << c.given;
    expect_files(c.gone, c.staying, c.given);
    // Leftovers would spoil later cases: the x.per that stays after the sub\*.per case would match
    // the *.PER of the next one, which expects "File not found". Only the contents go, as the
    // directory itself is the current one.
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove_all(entry.path());
  }
}

// The name matches but for its case, so only its being a directory keeps it from being found.
TEST_F(Removal, DirectoryOfThatNameIsNoMatch) {
  std::filesystem::create_directory(dir / "dropcr.per");
  EXPECT_EQ(failure_of([] { remove_files("DROPCR.PER"); }), "File not found");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dropcr.per"));
}

TEST_F(Removal, FileOpenInAnyModeStaysWithTheLaterMatches) {
  for (OpenMode mode : {OpenMode::Input, OpenMode::Output, OpenMode::Append}) {
    // Made again for each mode, because the round before deleted a.per.
    make_files({"a.per", "b.per", "c.per"});
    start_run("TALWICK ", dos);
    open_text_file(mode, 1, "B.PER");
    // The open b.per stops the removal in the middle: a.per is gone by then, and c.per is left
    // alone.
    EXPECT_EQ(failure_of([] { remove_files("*.PER"); }), "File already open")
        << int(mode);
    EXPECT_FALSE(file_exists(dir / "a.per")) << int(mode);
    EXPECT_TRUE(file_exists(dir / "b.per")) << int(mode);
    EXPECT_TRUE(file_exists(dir / "c.per")) << int(mode);
  }
}

TEST_F(Removal, RefusedSearchOrDeleteFails) {
  const struct {
    const char *name;
    // Sets the one hook through which the scripted DOS refuses a call in this case.
    std::function<void(ScriptedDos &)> script;
    std::string failure;
  } cases[] = {
      {"delete: access denied",
       [](ScriptedDos &d) {
         d.on_delete_file = [](std::string_view) {
           return refused(DosError::AccessDenied);
         };
       },
       "Path/File access error"},
      {"delete: sharing violation",
       [](ScriptedDos &d) {
         // Here the sharing violation is the error itself and not the extended error behind a
         // denial, so it does not give the access error.
         d.on_delete_file = [](std::string_view) {
           return refused(DosError::SharingViolation);
         };
       },
       "File not found"},
      {"delete: path not found",
       [](ScriptedDos &d) {
         d.on_delete_file = [](std::string_view) {
           return refused(DosError::PathNotFound);
         };
       },
       "File not found"},
      {"delete: drive not ready",
       [](ScriptedDos &d) {
         d.on_delete_file = [](std::string_view) { return critical(0x02); };
       },
       "Disk not ready"},
      {"search: path not found",
       [](ScriptedDos &d) {
         // A search that fails leaves nothing to delete, so the removal ends before any delete
         // call.
         d.on_find_first = [](std::string_view, SearchRecord &) {
           return refused<std::string>(DosError::PathNotFound);
         };
       },
       "File not found"},
      {"search: drive not ready",
       [](ScriptedDos &d) {
         d.on_find_first = [](std::string_view, SearchRecord &) {
           return critical<std::string>(0x02);
         };
       },
       "Disk not ready"},
  };
  // Once is enough for all the cases, since none of them may delete the file.
  make_files({"dropcr.per"});
  for (const auto &c : cases) {
    c.script(dos);
    start_run("TALWICK ", dos);
    EXPECT_EQ(failure_of([] { remove_files("dropcr.per"); }), c.failure)
        << c.name;
    EXPECT_TRUE(file_exists(dir / "dropcr.per")) << c.name;
    // Both hooks are cleared, whichever was set, so that no case runs with the refusal of the one
    // before.
    dos.on_delete_file = nullptr;
    dos.on_find_first = nullptr;
  }
}

} // namespace
} // namespace nocarrier::testing
