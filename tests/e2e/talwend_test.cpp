// talwend as the BBS runs it at a normal logoff: the marker goes where the
// logon that wrote it completed, or stays for the next logon; a failure
// ends the run with a report and 255.
#include "support/logoff_checks.h"
#include "support/posix_bbs.h"
#include "support/program_symbols.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

TEST(Talwend, DeletesTheMarkerWhateverItHolds) {
  check_marker_goes_whatever_it_holds<Bbs>("dropcr.chk");
}

TEST(Talwend, KeepsAMarkerThatNoCompletedLogonWrote) {
  check_marker_no_completed_logon_wrote_is_kept<Bbs>();
}

TEST(Talwend, MarkerInUpperCaseIsTheSameFile) {
  check_marker_goes_whatever_it_holds<Bbs>("DROPCR.CHK");
}

TEST(Talwend, SecondRunFindsNoMarker) {
  check_second_logoff_finds_no_marker<Bbs>();
}

TEST(Talwend, ReadOnlyMarkerStaysByteForByte) {
  check_read_only_marker_stays_byte_for_byte<Bbs>();
}

TEST(Talwend, DirectoryNamedLikeTheMarkerIsNoMarker) {
  check_directory_named_like_the_marker<Bbs>();
}

// The program found on PATH, as a shell would find it.
std::string on_path(const std::string &name) {
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string directory; std::getline(path, directory, ':');)
    if (fs::exists(directory + "/" + name))
      return directory + "/" + name;
  return "";
}

// Every way to start a process: the command runner, the host's program
// start, and the system calls beneath it.
constexpr const char *process_start[] = {"run_command", "Programs", "execute",
                                         "execv",       "spawn",    "fork"};

// talwend starts no command and holds no way to; talwick starts the mail
// commands, and nocarrier starts them as a logon does, to try COMSPEC and
// to send a test message: each holds them all, each a name nm shows.
TEST(TalwendBinary, ContainsNoCommandExecution) {
  ASSERT_NE(on_path("nm"), "") << "nm is needed to look into the programs";
  const std::vector<std::string> all(std::begin(process_start),
                                     std::end(process_start));
  const std::pair<const char *, std::vector<std::string>> programs[] = {
      {"talwend", {}}, {"talwick", all}, {"nocarrier", all}};
  for (const auto &[program, holds] : programs) {
    SCOPED_TRACE(program);
    EXPECT_EQ(
        symbols_among(on_path("nm"), built_program(program), process_start),
        holds);
  }
}

TEST(Talwend, RemovesTheNewMarkerThatAKilledLogonLeft) {
  check_new_marker_a_killed_logon_left_goes<Bbs>();
}

} // namespace
} // namespace nocarrier::testing
