// talwend as the BBS runs it at a normal logoff: the marker goes where the
// logon that wrote it completed, or stays for the next logon; a failure
// ends the run with a report and 255.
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

  // The marker as a logon that completed leaves it, with its state.
  void completed_logon(const std::string &marker,
                       const std::string &name = "dropcr.chk") const {
    write_file(bbs / name, marker);
    write_file(bbs / "dropcr.sta", "done\r\n1 2 3 4 5\r\n");
  }
};

TEST_F(Talwend, DeletesTheMarkerWhateverItHolds) {
  for (const char *marker :
       {"JOHN DOE\r\n", "JOHN DOE\r\nO'BRIEN\r\nMARY   SMITH\r\n", ""}) {
    SCOPED_TRACE(marker);
    completed_logon(marker);
    RunResult result = talwend();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(bbs_is_empty());
  }
}

// A logon that did not complete (it failed, or was killed, or the marker
// was written by hand) may have left callers who dropped carrier in the
// marker: the logoff keeps it for the next logon to report them. A caller
// that a failed logon tracked is the one who logs off, and goes.
TEST_F(Talwend, KeepsAMarkerThatNoCompletedLogonWrote) {
  struct Case {
    const char *what;
    const char *state; // nullptr: none
    bool state_kept;
  };
  for (const Case &c : {
           Case{"no state", nullptr, false},
           Case{"a failed logon tracked its caller",
                "failed\r\n1 2 3 4 5\r\nB\r\n", false},
           Case{"a state that reads as none", "finished\r\n", true},
       }) {
    SCOPED_TRACE(c.what);
    const std::string marker = "A\r\nO'BRIEN\r\n";
    write_file(bbs / "dropcr.chk", marker);
    if (c.state != nullptr)
      write_file(bbs / "dropcr.sta", c.state);
    RunResult result = talwend();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(bbs / "dropcr.chk"), marker);
    EXPECT_EQ(file_exists(bbs / "dropcr.sta"), c.state_kept);
    fs::remove(bbs / "dropcr.sta");
  }
  fs::remove(bbs / "dropcr.chk");
  EXPECT_EQ(failed_with("File not found"), "863E:000C");
}

TEST_F(Talwend, MarkerInUpperCaseIsTheSameFile) {
  completed_logon("JOHN DOE\r\n", "DROPCR.CHK");
  RunResult result = talwend();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(bbs_is_empty());
}

TEST_F(Talwend, SecondRunFindsNoMarker) {
  completed_logon("JOHN DOE\r\n");
  EXPECT_EQ(talwend().status, 0);
  EXPECT_EQ(failed_with("File not found"), "863E:000C");
  EXPECT_EQ(failed_with("File not found"), "863E:000C");
  EXPECT_TRUE(bbs_is_empty());
}

TEST_F(Talwend, ReadOnlyMarkerStaysByteForByte) {
  const std::string marker = "JOHN DOE\r\n\x1a";
  completed_logon(marker);
  make_read_only(bbs / "dropcr.chk");
  EXPECT_EQ(failed_with("Path/File access error"), "863E:000C");
  EXPECT_EQ(read_file(bbs / "dropcr.chk"), marker);
  EXPECT_TRUE(file_exists(bbs / "dropcr.sta"));
}

TEST_F(Talwend, DirectoryNamedLikeTheMarkerIsNoMarker) {
  completed_logon("");
  fs::remove(bbs / "dropcr.chk");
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
  completed_logon("A\r\n");
  write_file(bbs / "dropcr.new", "C\r\n");
  RunResult result = talwend();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(bbs_is_empty());

  completed_logon("C\r\n", "dropcr.new");
  failed_with("File not found");
  EXPECT_FALSE(file_exists(bbs / "dropcr.new"));
}

} // namespace
} // namespace nocarrier::testing
