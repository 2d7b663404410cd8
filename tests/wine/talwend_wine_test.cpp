// talwend.exe at a normal logoff, under Wine: the marker goes, or the run
// ends with a failure report and 255. Windows has the attributes and the
// sharing that DOS had, so more of the failures happen for real.
#include "support/program_symbols.h"
#include "wine_bbs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <regex>
#include <span>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

// Runs talwend.exe expecting the report of a failure; its location.
std::string failed_with(const WineBbs &bbs, const std::string &text) {
  RunResult result = bbs.talwend();
  std::smatch report;
  EXPECT_TRUE(std::regex_match(
      result.out, report,
      std::regex("\r\n" + text +
                 " in module TALWEND  at address ([0-9A-F]{4}:[0-9A-F]{4})"
                 "\r\n")))
      << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 255);
  return report.empty() ? "" : report[1].str();
}

// The marker as a logon that completed leaves it, with its state.
void completed_logon(const WineBbs &bbs, const std::string &name,
                     const std::string &marker) {
  bbs.write(name, marker);
  bbs.write("DROPCR.STA", "done\r\n1 2 3 4 5\r\n");
}

TEST(Talwend, DeletesTheMarkerWhateverItHoldsAndInAnyCase) {
  const std::pair<const char *, const char *> cases[] = {
      {"dropcr.chk", "JOHN DOE\r\n"},
      {"DROPCR.CHK", "JOHN DOE\r\nO'BRIEN\r\nMARY   SMITH\r\n"},
      {"Dropcr.Chk", ""},
  };
  for (auto [name, marker] : cases) {
    SCOPED_TRACE(name);
    WineBbs bbs;
    completed_logon(bbs, name, marker);
    expect_quiet_success(bbs.talwend());
    EXPECT_TRUE(bbs.files().empty());
  }
}

TEST(Talwend, SecondRunFindsNoMarker) {
  WineBbs bbs;
  completed_logon(bbs, "dropcr.chk", "JOHN DOE\r\n");
  expect_quiet_success(bbs.talwend());
  EXPECT_EQ(failed_with(bbs, "File not found"), "863E:000C");
  EXPECT_EQ(failed_with(bbs, "File not found"), "863E:000C");
}

TEST(Talwend, DirectoryNamedLikeTheMarkerIsNoMarker) {
  WineBbs bbs;
  fs::create_directory(bbs.path("dropcr.chk"));
  failed_with(bbs, "File not found");
  EXPECT_TRUE(fs::is_directory(bbs.path("dropcr.chk")));
}

// A search for the marker sees neither hidden nor system files, and
// nothing deletes a read-only one.
TEST(Talwend, MarkerWithAnAttributeStaysByteForByte) {
  const std::pair<const char *, const char *> cases[] = {
      {"+h", "File not found"},
      {"+s", "File not found"},
      {"+r", "Path/File access error"},
  };
  const std::string marker = "JOHN DOE\r\n\x1a";
  for (auto [attribute, failure] : cases) {
    SCOPED_TRACE(attribute);
    WineBbs bbs;
    completed_logon(bbs, "dropcr.chk", marker);
    if (!bbs.set_attribute("dropcr.chk", attribute))
      GTEST_SKIP() << "this file system keeps no DOS attribute " << attribute
                   << " for Wine";
    failed_with(bbs, failure);
    EXPECT_EQ(bbs.read("dropcr.chk"), marker);
  }
}

// Deleting a file another program holds open is refused as access denied.
TEST(Talwend, MarkerHeldOpenElsewhereStays) {
  WineBbs bbs;
  completed_logon(bbs, "dropcr.chk", "JOHN DOE\r\n");
  {
    HeldFile held(bbs, "dropcr.chk");
    ASSERT_TRUE(held.held());
    failed_with(bbs, "Path/File access error");
  }
  EXPECT_EQ(bbs.read("dropcr.chk"), "JOHN DOE\r\n");
  expect_quiet_success(bbs.talwend());
}

// The names among these that the symbols of the Windows program hold.
std::vector<std::string> symbols_among(const std::string &program,
                                       std::span<const char *const> names) {
  return testing::symbols_among(NOCARRIER_WINDOWS_NM, windows_program(program),
                                names);
}

// Every way to start a process: the command runner, the host's program
// start, and the system calls beneath it.
constexpr const char *process_start[] = {"run_command", "Programs", "execute",
                                         "CreateProcess"};

// talwend and nocarrier start no command, and hold no way to.
TEST(TalwendBinary, ContainsNoCommandExecution) {
  EXPECT_EQ(symbols_among("talwend.exe", process_start),
            std::vector<std::string>{});
  EXPECT_EQ(symbols_among("nocarrier.exe", process_start),
            std::vector<std::string>{});
  // talwick holds them all: each is a name nm shows.
  EXPECT_EQ(symbols_among("talwick.exe", process_start),
            std::vector<std::string>(std::begin(process_start),
                                     std::end(process_start)));
}

} // namespace
} // namespace nocarrier::testing
