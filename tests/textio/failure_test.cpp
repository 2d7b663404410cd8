// The failure report, the key prompt, the end of a run, and the failure
// numbers critical device errors turn into.
#include "text_file_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace nocarrier::testing {
namespace {

using host::DeviceClass;
using host::DeviceInfo;
using host::DosError;
using host::Handle;
using host::Outcome;

const std::string prompt = "\r\nHit any key to return to system";

// Handles 0 and 1 as the console or as files; any other handle as it is.
std::function<Outcome<DeviceInfo>(Handle)>
standard_handles(bool input_console, bool output_console) {
  return [=](Handle handle) {
    if (handle > 1)
      return host::system_dos().device_info(handle);
    Outcome<DeviceInfo> info;
    if (handle == 0 ? input_console : output_console)
      info.value = {true, true, true};
    return info;
  };
}

std::string report(std::string_view text, const source_location &where,
                   std::string_view program = "TALWICK ") {
  return "\r\n" + std::string(text) + " in module " + std::string(program) +
         " at address " + report_location(where) + "\r\n";
}

// The exit status the steps end the run with.
int status_of(const std::function<void()> &steps) {
  try {
    steps();
  } catch (const RunEnded &end) {
    return end.status;
  }
  ADD_FAILURE() << "the run did not end";
  return -1;
}

class Run : public TextFileRun {
protected:
  // A fresh run, with standard input and output as the console or not.
  void restart(bool input_console = false, bool output_console = false) {
    dos.on_device_info = standard_handles(input_console, output_console);
    dos.console.clear();
    dos.keys_read = 0;
    dos.keyboard_flushes = 0;
    start_run("TALWICK ", dos);
  }
};

TEST_F(Run, ReportIsOneLineNamingTheProgramAndTheLocation) {
  for (std::string_view program : {"TALWICK ", "TALWEND "}) {
    SCOPED_TRACE(program);
    dos.console.clear();
    start_run(program, dos);
    const auto where = source_location::current();
    EXPECT_EQ(status_of([&] { raise_failure(53, where); }), 255);
    EXPECT_EQ(dos.console, "\r\nFile not found in module " +
                               std::string(program) + " at address " +
                               report_location(where) + "\r\n");
    EXPECT_TRUE(std::regex_match(report_location(where),
                                 std::regex("[0-9A-F]{4}:[0-9A-F]{4}")));
  }
}

TEST_F(Run, EveryFailureNumberIsReportedWithItsText) {
  const std::map<int, std::string> texts = {
      {2, "Syntax error"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {9, "Subscript out of range"},
      {10, "Duplicate definition"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {40, "Variable required"},
      {51, "Internal error"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {58, "File already exists"},
      {59, "Bad record length"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {69, "Communication-buffer overflow"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {73, "Feature unavailable"},
      {74, "Rename across disks"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {80, "Feature removed"},
  };
  // These belong to operations the programs do not have and are never
  // raised; what they would show is left open.
  const std::set<int> never_raised = {3, 4, 19, 20, 50, 56};
  for (int number = 1; number <= 255; ++number) {
    if (never_raised.contains(number))
      continue;
    SCOPED_TRACE(number);
    restart();
    const auto where = source_location::current();
    EXPECT_EQ(status_of([&] {
                raise_failure(static_cast<FailureNumber>(number), where);
              }),
              255);
    auto text = texts.find(number);
    EXPECT_EQ(dos.console,
              report(text != texts.end() ? text->second : "Unprintable error",
                     where));
  }
}

TEST_F(Run, NormalEndWritesNothingAndExitsZero) {
  restart(true, true);
  EXPECT_EQ(status_of([] { end_program(); }), 0);
  EXPECT_EQ(dos.console, "");
  EXPECT_EQ(dos.keys_read, 0);
}

[[noreturn]] void fail_at_site(int site) {
  if (site == 0)
    raise_failure(53);
  raise_failure(53);
}

TEST_F(Run, EachCallSiteHasALocationOfItsOwn) {
  auto report_of = [&](const std::function<void()> &steps) {
    restart();
    status_of(steps);
    return dos.console;
  };
  const std::string first = report_of([] { fail_at_site(0); });
  EXPECT_EQ(report_of([] { fail_at_site(0); }), first);
  EXPECT_NE(report_of([] { fail_at_site(1); }), first);

  // An operation reports where it was called from, not where it fails.
  const std::string bad_name = report_of([] { make_full_path("X>Y"); });
  EXPECT_TRUE(bad_name.starts_with("\r\nBad file name in "));
  EXPECT_NE(report_of([] { make_full_path("X>Y"); }), bad_name);
}

// A location is made from the file and the line of the call, so two calls
// on one line that can each fail would share a location: the sources keep
// one such call per line. The operations are those declared with a default
// call site; a definition, which names its parameter, is no call.
TEST(ReportSites, NoLineOfTheSourcesHoldsTwoCallsThatReport) {
  namespace fs = std::filesystem;
  const std::regex declared(R"((\w+)\([^;(){}]*source_location where = )"
                            R"(source_location::current\(\)\))");
  std::set<std::string> operations;
  std::vector<fs::path> sources;
  for (const auto &entry :
       fs::recursive_directory_iterator(source_file("src"))) {
    const fs::path &path = entry.path();
    if (path.extension() == ".cpp")
      sources.push_back(path);
    if (path.extension() != ".h")
      continue;
    std::string text = read_file(path.string());
    for (std::sregex_iterator m(text.begin(), text.end(), declared), end;
         m != end; ++m)
      operations.insert((*m)[1].str());
  }
  ASSERT_TRUE(operations.contains("open_text_file"));
  ASSERT_TRUE(operations.contains("join_texts"));

  std::string alternatives;
  for (const std::string &name : operations)
    alternatives += (alternatives.empty() ? "" : "|") + name;
  // Not a member of some other object (d.rename_file is a DOS call).
  const std::regex call("(^|[^\\w.>])(" + alternatives + ")\\(");
  std::vector<std::string> shared;
  for (const fs::path &path : sources) {
    std::istringstream text(read_file(path.string()));
    int number = 0;
    for (std::string line; std::getline(text, line);) {
      ++number;
      std::string code = line.substr(0, line.find("//"));
      if (code.find("source_location") != std::string::npos)
        continue;
      auto calls =
          std::distance(std::sregex_iterator(code.begin(), code.end(), call),
                        std::sregex_iterator());
      if (calls > 1)
        shared.push_back(path.filename().string() + ":" +
                         std::to_string(number) + ": " + line);
    }
  }
  EXPECT_EQ(shared, std::vector<std::string>{});
}

TEST_F(Run, AtTheConsoleThePromptWaitsForOneKeyAfterTheFilesAreClosed) {
  restart(true, true);
  std::string console_at_key;
  int flushes_at_key = -1;
  std::string file_at_key;
  dos.on_read_key = [&] {
    console_at_key = dos.console;
    flushes_at_key = dos.keyboard_flushes;
    file_at_key = file("dropcr.per");
  };
  open_text_file(OpenMode::Output, 1, "dropcr.per");
  write_text(1, "JOHN DOE", Separator::EndOfLine);
  const auto where = source_location::current();
  EXPECT_EQ(status_of([&] { raise_failure(53, where); }), 255);

  const std::string failure = report("File not found", where);
  EXPECT_EQ(console_at_key, failure + prompt);
  EXPECT_EQ(flushes_at_key, 1); // keys typed before the prompt are dropped
  EXPECT_EQ(file_at_key, "JOHN DOE\r\n");
  EXPECT_EQ(dos.console, failure + prompt + "\r\n");
  EXPECT_EQ(dos.keys_read, 1);
  EXPECT_EQ(dos.keyboard_flushes, 2); // so is the rest of the key
}

TEST_F(Run, NoPromptWhenInputOrOutputIsRedirected) {
  const struct {
    const char *name;
    bool input_console, output_console;
  } cases[] = {
      {"input redirected", false, true},
      {"output redirected", true, false},
      {"both redirected", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    restart(c.input_console, c.output_console);
    const auto where = source_location::current();
    EXPECT_EQ(status_of([&] { raise_failure(61, where); }), 255);
    EXPECT_EQ(dos.console, report("Disk full", where));
    EXPECT_EQ(dos.keys_read, 0);
    EXPECT_EQ(dos.keyboard_flushes, 0);
  }
}

TEST_F(Run, FailureWhileClosingAtTheEndIsReportedAndClosingGoesOn) {
  for (bool after_failure : {true, false}) {
    SCOPED_TRACE(after_failure ? "after a failure" : "after end_program");
    restart(true, true);
    open_text_file(OpenMode::Output, 1, "first.txt");
    write_text(1, "AAA", Separator::NoSeparator);
    open_text_file(OpenMode::Output, 2, "second.txt");
    write_text(2, "BBB", Separator::NoSeparator);
    dos.on_write = [](Handle handle, std::span<const std::uint8_t> bytes) {
      if (!bytes.empty() && bytes.front() == 'A')
        bytes = bytes.first(1); // the disk is full after one byte
      return host::system_dos().write(handle, bytes);
    };

    const auto where = source_location::current();
    int status = status_of([&] {
      if (after_failure)
        raise_failure(53, where);
      end_program(where);
    });
    dos.on_write = nullptr;

    EXPECT_EQ(status, 255);
    EXPECT_EQ(dos.console,
              (after_failure ? report("File not found", where) : "") +
                  report("Disk full", where) + prompt + "\r\n");
    EXPECT_EQ(dos.keys_read, 1);
    EXPECT_TRUE(open_files().empty());
    EXPECT_EQ(file("first.txt"), "A");
    EXPECT_EQ(file("second.txt"), "BBB");
  }
}

TEST_F(Run, CtrlCIsIgnoredAndCheckingIsPutBackAtTheEnd) {
  for (bool checking : {true, false})
    for (bool failing : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "checking " << checking << ", failing " << failing);
      dos.checking = checking;
      dos.ctrl_c_ignored = false;
      start_run("TALWICK ", dos);
      EXPECT_TRUE(dos.ctrl_c_ignored);
      EXPECT_FALSE(dos.checking);
      status_of([&] {
        if (failing)
          raise_failure(53);
        end_program();
      });
      EXPECT_EQ(dos.checking, checking);
    }
}

TEST_F(Run, SetUpFailureIsTheTextAlone) {
  const struct {
    const char *name;
    std::function<void()> fault;
    std::string console;
  } cases[] = {
      {"no memory", [] { throw std::bad_alloc(); }, "Out of memory"},
      {"anything else", [] { throw std::runtime_error("set-up"); },
       "Error during run-time initialization"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    dos.console.clear();
    dos.on_device_info = [&](Handle) -> Outcome<DeviceInfo> {
      c.fault();
      return {};
    };
    EXPECT_EQ(status_of([&] { start_run("TALWICK ", dos); }), 255);
    EXPECT_EQ(dos.console, c.console);
  }
  dos.on_device_info = standard_handles(false, false);
}

TEST_F(Run, CriticalDeviceErrorsBecomeFailureNumbers) {
  const struct {
    std::uint8_t code;
    DeviceClass device;
    DosError extended;
    std::string text;
    std::uint8_t dos_major = 5;
  } cases[] = {
      {0x00, DeviceClass::Disk, DosError::None, "Permission denied"},
      {0x00, DeviceClass::Character, DosError::None, "Permission denied"},
      {0x01, DeviceClass::Disk, DosError::None, "Device unavailable"},
      {0x09, DeviceClass::Character, DosError::None, "Out of paper"},
      {0x0A, DeviceClass::Disk, DosError::None, "Device fault"},
      {0x02, DeviceClass::Disk, DosError::None, "Disk not ready"},
      {0x02, DeviceClass::Character, DosError::None, "Device timeout"},
      {0x07, DeviceClass::Disk, DosError::None, "Disk-media error"},
      {0x07, DeviceClass::Character, DosError::None, "Device I/O error"},
      {0x0B, DeviceClass::Disk, DosError::None, "Device I/O error"},
      {0x0C, DeviceClass::Character, DosError::None, "Device I/O error"},
      {0x02, DeviceClass::Disk, DosError::SharingViolation,
       "Permission denied"},
      {0x01, DeviceClass::Character, DosError::LockViolation,
       "Permission denied"},
      {0x0A, DeviceClass::Disk, DosError::SharingViolation,
       "Permission denied"},
      // Before DOS 3 there is no extended error to ask.
      {0x02, DeviceClass::Disk, DosError::SharingViolation, "Disk not ready",
       2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "code " << int{c.code} << " on "
                 << (c.device == DeviceClass::Disk ? "disk" : "character")
                 << ", extended " << static_cast<int>(c.extended));
    restart();
    dos.disk_resets = 0;
    int resets_when_asked = -1;
    dos.on_version = [&] { return host::DosVersion{c.dos_major, 0}; };
    dos.on_extended_error = [&] {
      resets_when_asked = dos.disk_resets;
      return c.extended;
    };
    dos.on_open = [&](std::string_view, host::Access) {
      return critical<Handle>(c.code, c.device);
    };
    const auto where = source_location::current();
    EXPECT_EQ(status_of([&] {
                open_text_file(OpenMode::Input, 1, "dropcr.chk",
                               host::LinkRule::Replace, where);
              }),
              255);
    dos.on_open = nullptr;
    dos.on_version = nullptr;
    dos.on_extended_error = nullptr;

    EXPECT_EQ(dos.console, report(c.text, where));
    const int resets = c.code == 0 ? 1 : 0; // a write-protected disk's
    EXPECT_EQ(dos.disk_resets, resets);
    if (c.dos_major >= 3) {
      EXPECT_EQ(resets_when_asked, resets); // made before anything else
    }
    EXPECT_TRUE(open_files().empty());
  }
}

} // namespace
} // namespace nocarrier::testing
