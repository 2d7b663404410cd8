// talwend as the BBS runs it at a normal logoff: the marker goes, or the run
// ends with a failure report and 255.
#include "support/program_symbols.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

// The report of a failure of talwend, with the location as a group.
std::regex report_of(const std::string &text) {
  return std::regex("\r\n" + text +
                    " in module TALWEND  at address ([0-9A-F]{4}:[0-9A-F]{4})"
                    "\r\n");
}

class Talwend : public ::testing::Test {
protected:
  TempDir bbs;

  [[nodiscard]] RunResult talwend() const {
    return run(Invocation{built_program("talwend"),
                          {},
                          bbs.path(),
                          environment_with({"NOCARRIER_DRIVES"}),
                          ""});
  }

  // Runs talwend expecting the report of a failure; its location.
  std::string failed_with(const std::string &text) const {
    RunResult result = talwend();
    std::smatch report;
    EXPECT_TRUE(std::regex_match(result.out, report, report_of(text)))
        << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 255);
    return report.empty() ? "" : report[1].str();
  }

  [[nodiscard]] bool bbs_is_empty() const { return fs::is_empty(bbs.path()); }
};

TEST_F(Talwend, DeletesTheMarkerWhateverItHolds) {
  for (const char *marker :
       {"JOHN DOE\r\n", "JOHN DOE\r\nO'BRIEN\r\nMARY   SMITH\r\n", ""}) {
    SCOPED_TRACE(marker);
    write_file(bbs / "dropcr.chk", marker);
    RunResult result = talwend();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(bbs_is_empty());
  }
}

TEST_F(Talwend, MarkerInUpperCaseIsTheSameFile) {
  write_file(bbs / "DROPCR.CHK", "JOHN DOE\r\n");
  RunResult result = talwend();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(bbs_is_empty());
}

TEST_F(Talwend, SecondRunFindsNoMarker) {
  write_file(bbs / "dropcr.chk", "JOHN DOE\r\n");
  EXPECT_EQ(talwend().status, 0);
  std::string location = failed_with("File not found");
  EXPECT_EQ(failed_with("File not found"), location);
  EXPECT_TRUE(bbs_is_empty());
}

TEST_F(Talwend, ReadOnlyMarkerStaysByteForByte) {
  const std::string marker = "JOHN DOE\r\n\x1a";
  write_file(bbs / "dropcr.chk", marker);
  make_read_only(bbs / "dropcr.chk");
  failed_with("Path/File access error");
  EXPECT_EQ(read_file(bbs / "dropcr.chk"), marker);
}

TEST_F(Talwend, DirectoryNamedLikeTheMarkerIsNoMarker) {
  fs::create_directory(bbs / "dropcr.chk");
  failed_with("File not found");
  EXPECT_TRUE(fs::is_directory(bbs / "dropcr.chk"));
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

// talwend and nocarrier start no command, and hold no way to.
TEST(TalwendBinary, ContainsNoCommandExecution) {
  ASSERT_NE(on_path("nm"), "") << "nm is needed to look into the programs";
  EXPECT_EQ(
      symbols_among(on_path("nm"), built_program("talwend"), process_start),
      std::vector<std::string>{});
  EXPECT_EQ(
      symbols_among(on_path("nm"), built_program("nocarrier"), process_start),
      std::vector<std::string>{});
  // talwick holds them all: each is a name nm shows.
  EXPECT_EQ(
      symbols_among(on_path("nm"), built_program("talwick"), process_start),
      std::vector<std::string>(std::begin(process_start),
                               std::end(process_start)));
}

// A logon killed while it put its new marker in place left dropcr.new,
// which names the caller who logs off now: it goes too, so that the next
// logon does not take it for a marker.
TEST_F(Talwend, RemovesTheNewMarkerThatAKilledLogonLeft) {
  write_file(bbs / "dropcr.chk", "A\r\n");
  write_file(bbs / "dropcr.new", "C\r\n");
  RunResult result = talwend();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(bbs_is_empty());

  write_file(bbs / "dropcr.new", "C\r\n");
  failed_with("File not found");
  EXPECT_TRUE(bbs_is_empty());
}

} // namespace
} // namespace nocarrier::testing
