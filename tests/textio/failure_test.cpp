// The failure report, the key prompt, the end of a run, and the failure
// numbers critical device errors turn into.
#include "text_file_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <new>
#include <optional>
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

// Without a line end: the CR LF follows only when a key has been read.
const std::string prompt = "\r\nHit any key to return to system";

// Handles 0 and 1 as the console or as files; any other handle as it is.
std::function<Outcome<DeviceInfo>(Handle)>
standard_handles(bool input_console, bool output_console) {
  // Captured by value, since the function outlives the call that made it. Handles above 1 go to
  // the real DOS, so that files opened by a test are still seen as files.
  return [=](Handle handle) {
    if (handle > 1)
      return host::system_dos().device_info(handle);
    Outcome<DeviceInfo> info;
    // Handle 0 goes by input_console and handle 1 by output_console. When the flag is false the
    // default answer stays, which stands for a file.
    if (handle == 0 ? input_console : output_console)
      info.value = {true, true, true};
    return info;
  };
}

std::string report(std::string_view text, const ReportSite &where,
                   std::string_view program = "TALWICK ") {
  // The program name keeps its trailing blank, so two blanks stand before "at": "in module TALWICK
  // at address".
  return "\r\n" + std::string(text) + " in module " + std::string(program) +
         " at address " + report_location(where) + "\r\n";
}

// A report as the log holds it: the screen's, without its CR LFs.
std::string logged(const std::string &report) {
  // Two bytes go at the front and two at the back: "\r\nX\r\n" has 5, and 1 is kept from position
  // 2. The text must have at least those 4 bytes, or the count would wrap round.
  return report.substr(2, report.size() - 4);
}

// The exit status the steps end the run with.
int status_of(const std::function<void()> &steps) {
  // The end of a run arrives as a RunEnded exception, so the test goes on after it. Other
  // exceptions pass through and fail the test.
  try {
    steps();
  } catch (const RunEnded &end) {
    return end.status;
  }
  // Steps that return normally are an error of their own; the -1 matches neither 0 nor 255, the
  // statuses the tests expect.
  ADD_FAILURE() << "the run did not end";
  return -1;
}

class Run : public TextFileRun {
protected:
  // A fresh run, with standard input and output as the console or not.
  void restart(bool input_console = false, bool output_console = false) {
    // Set before start_run, which already asks for the device information during set-up.
    dos.on_device_info = standard_handles(input_console, output_console);
    dos.console.clear();
    dos.system_log_lines.clear();
    dos.keys_read = 0;
    dos.keyboard_flushes = 0;
    // Comes last, so that the texts and counts a case checks begin with its own run.
    start_run("TALWICK ", dos);
  }
};

TEST_F(Run, ReportIsOneLineNamingTheProgramAndTheLocation) {
  for (std::string_view program : {"TALWICK ", "TALWEND "}) {
    SCOPED_TRACE(program);
    dos.console.clear();
    start_run(program, dos);
    const ReportSite where = test_site;
    EXPECT_EQ(status_of([&] { raise_failure(FileNotFound, where); }), 255);
    // Spelled out instead of built with report(), so that this test does not depend on the helper
    // the others compare with.
    EXPECT_EQ(dos.console, "\r\nFile not found in module " +
                               std::string(program) + " at address " +
                               report_location(where) + "\r\n");
    // Segment and offset are padded to four capital hex digits: 0x42 shows as 0042.
    EXPECT_TRUE(std::regex_match(report_location(where),
                                 std::regex("[0-9A-F]{4}:[0-9A-F]{4}")));
  }
}

TEST_F(Run, EveryFailureNumberIsReportedWithItsText) {
  const std::map<FailureNumber, std::string> texts = {
      {IllegalFunctionCall, "Illegal function call"},
      {OutOfMemory, "Out of memory"},
      {OutOfStringSpace, "Out of string space"},
      {DeviceTimeout, "Device timeout"},
      {DeviceFault, "Device fault"},
      {OutOfPaper, "Out of paper"},
      {BadFileNameOrNumber, "Bad file name or number"},
      {FileNotFound, "File not found"},
      {BadFileMode, "Bad file mode"},
      {FileAlreadyOpen, "File already open"},
      {DeviceIoError, "Device I/O error"},
      {DiskFull, "Disk full"},
      {InputPastEndOfFile, "Input past end of file"},
      {BadRecordNumber, "Bad record number"},
      {BadFileName, "Bad file name"},
      {TooManyFiles, "Too many files"},
      {DeviceUnavailable, "Device unavailable"},
      {PermissionDenied, "Permission denied"},
      {DiskNotReady, "Disk not ready"},
      {DiskMediaError, "Disk-media error"},
      {PathFileAccessError, "Path/File access error"},
      {PathNotFound, "Path not found"},
  };
  for (const auto &[number, text] : texts) {
    SCOPED_TRACE(text);
    // The failure before has ended the run and left its report on the console.
    restart();
    const ReportSite where = test_site;
    EXPECT_EQ(status_of([&] { raise_failure(number, where); }), 255);
    EXPECT_EQ(dos.console, report(text, where));
  }
}

TEST_F(Run, NormalEndWritesNothingAndExitsZero) {
  // With input and output both at the console a prompt would be possible, so its absence is due to
  // the normal end.
  restart(true, true);
  EXPECT_EQ(status_of([] { end_program(); }), 0);
  EXPECT_EQ(dos.console, "");
  EXPECT_EQ(dos.keys_read, 0);
}

TEST_F(Run, AFailureIsReportedAtTheSiteOfTheCallNotWhereItFails) {
  // Restarts first, so the console holds the report of these steps alone.
  auto report_of = [&](const std::function<void()> &steps) {
    restart();
    status_of(steps);
    return dos.console;
  };
  constexpr ReportSite one{0x1234, 0x0001};
  constexpr ReportSite other{0xABCD, 0x00FF};
  EXPECT_EQ(report_of([&] { nocarrier::make_full_path("X>Y", one); }),
            report("Bad file name", one));
  // The same call and the same fault as above; only the site handed in differs, and with it the
  // address.
  EXPECT_EQ(report_of([&] { nocarrier::make_full_path("X>Y", other); }),
            "\r\nBad file name in module TALWICK  at address ABCD:00FF\r\n");
}

// The names and addresses of the report sites, as the table lists them.
std::vector<std::pair<std::string, ReportSite>> report_sites() {
  // Including the table with this definition turns each entry into its name as text and its
  // constant in site. The segment and offset columns are not used here, because the constant
  // carries both.
  return {
#define REPORT_SITE(name, segment, offset) {#name, site::name},
#include "textio/report_sites.def"
#undef REPORT_SITE
  };
}

// The README tells causes apart by their addresses: no two sites share
// one, and each site is given at one call in the sources, so that two
// calls never share an address either.
TEST(ReportSites, EachSiteHasAnAddressOfItsOwnAndOneCall) {
  namespace fs = std::filesystem;
  std::map<std::pair<int, int>, std::string> owners;
  std::map<std::string, int> calls;
  for (const auto &[name, where] : report_sites()) {
    // emplace leaves an existing entry alone, so on a shared address owner still points to the
    // site listed first, and the message can name both.
    auto [owner, added] =
        owners.emplace(std::pair(where.segment, where.offset), name);
    EXPECT_TRUE(added) << name << " has the address of " << owner->second;
    // Entered with 0, so that a site no source mentions fails the check below just as one used
    // twice does.
    calls[name] = 0;
  }
  // Matches on the bare text of the sources: a site named in a comment counts as a use too.
  const std::regex use(R"(\bsite::(\w+)\b)");
  for (const auto &entry :
       fs::recursive_directory_iterator(source_file("src"))) {
    if (!entry.is_regular_file())
      continue;
    std::string text = read_file(entry.path().string());
    for (std::sregex_iterator m(text.begin(), text.end(), use), end; m != end;
         ++m)
      ++calls[(*m)[1].str()];
  }
  for (const auto &[name, count] : calls)
    EXPECT_EQ(count, 1) << "site::" << name;
}

TEST_F(Run, AtTheConsoleThePromptWaitsForOneKeyAfterTheFilesAreClosed) {
  restart(true, true);
  std::string console_at_key;
  // Stays -1 if the key is never asked for.
  int flushes_at_key = -1;
  std::string file_at_key;
  // Runs while the prompt waits, and so catches the console, the flushes and the file as they are
  // at that moment.
  dos.on_read_key = [&] {
    console_at_key = dos.console;
    flushes_at_key = dos.keyboard_flushes;
    file_at_key = file("dropcr.per");
  };
  open_text_file(OpenMode::Output, 1, "dropcr.per");
  // Too short to fill the buffer and never closed here: the line can be in the file at the prompt
  // only if the failure closed the file first.
  write_text(1, "JOHN DOE", Separator::EndOfLine);
  const ReportSite where = test_site;
  EXPECT_EQ(status_of([&] { raise_failure(FileNotFound, where); }), 255);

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
    // The prompt needs both: a console to show it on and a console to take the key from.
    bool input_console, output_console;
  } cases[] = {
      {"input redirected", false, true},
      {"output redirected", true, false},
      {"both redirected", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    restart(c.input_console, c.output_console);
    const ReportSite where = test_site;
    EXPECT_EQ(status_of([&] { raise_failure(DiskFull, where); }), 255);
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
    // Set only after the two texts are written, which still wait in their buffers: the writes it
    // sees are those of the closing. It cuts the text of the first file to one byte and lets the
    // second's through. An empty write has no first byte to look at, hence the test before
    // front().
    dos.on_write = [](Handle handle, std::span<const std::uint8_t> bytes) {
      if (!bytes.empty() && bytes.front() == 'A')
        bytes = bytes.first(1); // the disk is full after one byte
      return host::system_dos().write(handle, bytes);
    };

    const ReportSite where = test_site;
    int status = status_of([&] {
      // Does not return, so end_program below is reached only in the other case.
      if (after_failure)
        raise_failure(FileNotFound, where);
      end_program(where);
    });
    dos.on_write = nullptr;

    // A failure while closing turns even a normal end into 255.
    EXPECT_EQ(status, 255);
    // One prompt stands after the last report, however many there are, and the first failure comes
    // first.
    EXPECT_EQ(dos.console,
              (after_failure ? report("File not found", where) : "") +
                  report("Disk full", where) + prompt + "\r\n");
    std::vector<std::string> reports{logged(report("Disk full", where))};
    if (after_failure)
      reports.insert(reports.begin(), logged(report("File not found", where)));
    EXPECT_EQ(dos.logged_texts(), reports);
    EXPECT_EQ(dos.keys_read, 1);
    EXPECT_TRUE(open_files().empty());
    // The one byte the disk took stays, and the file after it is still written in full.
    EXPECT_EQ(file("first.txt"), "A");
    EXPECT_EQ(file("second.txt"), "BBB");
  }
}

// The node directory on D:, as DOS and as the host names it, the caller once
// noted, and the text; escaped so that no name can break or forge a line.
TEST_F(Run, SystemLogLineNamesTheNodeAndTheCallerEscaped) {
  // Drives are counted from 0, so 3 is D:.
  dos.on_current_drive = [] { return host::DriveIndex{3}; };
  dos.on_current_directory = [](host::DriveNumber) {
    Outcome<std::string> directory;
    // DOS gives the directory without the drive and the outer backslashes; the log line adds them,
    // as in D:\BBS\NODE1\.
    directory.value = "BBS\\NODE1";
    return directory;
  };
  // canonical() resolves links in the path of the test directory, which the log line shows
  // resolved.
  const std::string node = "talwick: D:\\BBS\\NODE1\\ (" +
                           std::filesystem::canonical(dir.path()).string() +
                           "): ";
  const struct {
    const char *what;
    // None is not the same as an empty name: without a caller the line has no caller part, with an
    // empty one it says caller "".
    std::optional<std::string> caller;
    std::string text;
    std::string line; // after the node
  } cases[] = {
      {"no caller yet", std::nullopt, "Disk full", "Disk full"},
      {"a caller", "JOHN DOE", "Disk full", "caller \"JOHN DOE\": Disk full"},
      {"an empty name", "", "Disk full", "caller \"\": Disk full"},
      {"control bytes, DEL and bytes from 0x80",
       std::string("A\rB\nC\x1b\x01\0\x7f\x80\xff", 11), "T\r\n\t",
       "caller \"A\\x0DB\\x0AC\\x1B\\x01\\x00\\x7F\\x80\\xFF\": "
       "T\\x0D\\x0A\\x09"},
      {"quotes and backslashes", "Q\"\\x\\y\\", "\"\\x\\y\\",
       "caller \"Q\\x22\\x5Cx\\y\\\": \"\\x5Cx\\y\\"},
      {"a name of 128 bytes", std::string(128, 'N'), "T",
       "caller \"" + std::string(128, 'N') + "\": T"},
      {"a longer name, cut", std::string(129, 'N'), "T",
       "caller \"" + std::string(128, 'N') + "\"...: T"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    if (c.caller)
      note_caller(*c.caller);
    log_event(c.text);
    EXPECT_EQ(dos.system_log_lines, std::vector{node + c.line});
  }
  dos.on_current_drive = nullptr;
  dos.on_current_directory = nullptr;
}

TEST_F(Run, CtrlCIsIgnoredAndCheckingIsPutBackAtTheEnd) {
  for (bool checking : {true, false})
    for (bool failing : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "checking " << checking << ", failing " << failing);
      // Set before start_run, which takes the value to be put back from here.
      dos.checking = checking;
      dos.ctrl_c_ignored = false;
      start_run("TALWICK ", dos);
      EXPECT_TRUE(dos.ctrl_c_ignored);
      EXPECT_FALSE(dos.checking);
      status_of([&] {
        // Ends the run by itself; end_program serves the case without a failure.
        if (failing)
          raise_failure(FileNotFound);
        end_program();
      });
      EXPECT_EQ(dos.checking, checking);
    }
}

TEST_F(Run, SetUpFailureIsTheTextAlone) {
  // Set-up is made to fail through the device information, which start_run asks for. The two
  // exceptions give two texts.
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
    // The return is there for the type only, as c.fault() throws. The hook refers to c, so it is
    // replaced once the loop is over.
    dos.on_device_info = [&](Handle) -> Outcome<DeviceInfo> {
      c.fault();
      return {};
    };
    dos.system_log_lines.clear();
    EXPECT_EQ(status_of([&] { start_run("TALWICK ", dos); }), 255);
    // No module, address, line end or prompt goes with it, unlike the report of a failure in a
    // run.
    EXPECT_EQ(dos.console, c.console);
    EXPECT_EQ(dos.logged_texts(), std::vector{c.console});
  }
  dos.on_device_info = standard_handles(false, false);
}

TEST_F(Run, CriticalDeviceErrorsBecomeFailureNumbers) {
  // Most rows go by code, and some codes also by device: 0x02 is "Disk not ready" on a disk and
  // "Device timeout" on a character device. The last three show that a sharing or lock violation
  // as extended error outweighs both: with it 0x02 on a disk gives "Permission denied".
  const struct {
    std::uint8_t code;
    DeviceClass device;
    DosError extended;
    std::string text;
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
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "code " << int{c.code} << " on "
                 << (c.device == DeviceClass::Disk ? "disk" : "character")
                 << ", extended " << static_cast<int>(c.extended));
    restart();
    dos.disk_resets = 0;
    // Stays -1 if the extended error is never asked for, which matches neither 0 nor 1.
    int resets_when_asked = -1;
    dos.on_extended_error = [&] {
      // Notes how many resets had been made by the time of the question; that is how the order of
      // the two calls is checked.
      resets_when_asked = dos.disk_resets;
      return c.extended;
    };
    dos.on_open = [&](std::string_view, host::Access) {
      // The open itself is refused, so there is no handle to close and no file may be left in the
      // table.
      return critical<Handle>(c.code, c.device);
    };
    const ReportSite where = test_site;
    EXPECT_EQ(status_of([&] {
                open_text_file(OpenMode::Input, 1, "dropcr.chk", where);
              }),
              255);
    // Both hooks refer to variables of this pass of the loop and are taken out before it ends.
    dos.on_open = nullptr;
    dos.on_extended_error = nullptr;

    EXPECT_EQ(dos.console, report(c.text, where));
    const int resets = c.code == 0 ? 1 : 0; // a write-protected disk's
    // The reset goes by code 0 alone; the row for a character device expects it as well.
    EXPECT_EQ(dos.disk_resets, resets);
    EXPECT_EQ(resets_when_asked, resets); // made before anything else
    EXPECT_TRUE(open_files().empty());
  }
}

} // namespace
} // namespace nocarrier::testing
