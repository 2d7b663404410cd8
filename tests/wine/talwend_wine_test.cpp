// talwend.exe at a normal logoff, under Wine: the marker goes, or the run
// ends with a failure report and 255. Windows has the attributes and the
// sharing that DOS had, so more of the failures happen for real.
#include "support/logoff_checks.h"
#include "support/program_symbols.h"
#include "wine_bbs.h"

#include <gtest/gtest.h>

#include <iterator>
#include <span>

namespace nocarrier::testing {
namespace {

TEST(Talwend, DeletesTheMarkerWhateverItHoldsAndInAnyCase) {
  for (const char *name : {"dropcr.chk", "DROPCR.CHK", "Dropcr.Chk"})
    check_marker_goes_whatever_it_holds<WineBbs>(name);
}

TEST(Talwend, KeepsAMarkerThatNoCompletedLogonWrote) {
  check_marker_no_completed_logon_wrote_is_kept<WineBbs>();
}

TEST(Talwend, SecondRunFindsNoMarker) {
  check_second_logoff_finds_no_marker<WineBbs>();
}

TEST(Talwend, DirectoryNamedLikeTheMarkerIsNoMarker) {
  check_directory_named_like_the_marker<WineBbs>();
}

TEST(Talwend, RemovesTheNewMarkerThatAKilledLogonLeft) {
  check_new_marker_a_killed_logon_left_goes<WineBbs>();
}

// A search for the marker sees neither hidden nor system files, and
// nothing deletes a read-only one.
TEST(Talwend, MarkerWithAnAttributeStaysByteForByte) {
  check_read_only_marker_stays_byte_for_byte<WineBbs>();
  const std::string marker = "JOHN DOE\r\n\x1a";
  for (const char *attribute : {"+h", "+s"}) {
    SCOPED_TRACE(attribute);
    WineBbs bbs;
    completed_logon(bbs, marker);
    if (!bbs.set_attribute("dropcr.chk", attribute))
      GTEST_SKIP() << "this file system keeps no DOS attribute " << attribute
                   << " for Wine";
    logoff_failed_with(bbs, "File not found");
    EXPECT_EQ(bbs.read("dropcr.chk"), marker);
  }
}

// Deleting a file another program holds open is refused as access denied.
TEST(Talwend, MarkerHeldOpenElsewhereStays) {
  WineBbs bbs;
  completed_logon(bbs, "JOHN DOE\r\n");
  {
    HeldFile held(bbs, "dropcr.chk");
    ASSERT_TRUE(held.held());
    logoff_failed_with(bbs, "Path/File access error");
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

// talwend starts no command and holds no way to; talwick starts the mail
// commands, and nocarrier starts them as a logon does, to try COMSPEC and
// to send a test message: each holds them all, each a name nm shows.
TEST(TalwendBinary, ContainsNoCommandExecution) {
  const std::vector<std::string> all(std::begin(process_start),
                                     std::end(process_start));
  const std::pair<const char *, std::vector<std::string>> programs[] = {
      {"talwend.exe", {}}, {"talwick.exe", all}, {"nocarrier.exe", all}};
  for (const auto &[program, holds] : programs) {
    SCOPED_TRACE(program);
    EXPECT_EQ(symbols_among(program, process_start), holds);
  }
}

} // namespace
} // namespace nocarrier::testing
