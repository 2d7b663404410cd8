// The sample hook scripts as a POSIX BBS runs them, "logon.sh NODE" and
// "logoff.sh NODE", from an environment with neither PATH nor COMSPEC: the
// programs run in the node's directory and the mails of every node reach
// the sysop's one Maildir through the sample slmail.
#include "support/hook_scripts.h"
#include "support/logon_scenarios.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

class Hooks : public ::testing::Test {
protected:
  TempDir bbs; // nodes/N, the Maildir mail and the hook scripts

  void SetUp() override {
    fs::create_directories(node("1"));
    const std::string bin =
        fs::path(built_program("talwick")).parent_path().string();
    write_hook("logon.sh", {{"nodes=", bbs / "nodes"},
                            {"maildir=", bbs / "mail"},
                            {"bin=", bin},
                            {"mailer=", source_file("examples")}});
    write_hook("logoff.sh", {{"nodes=", bbs / "nodes"}, {"bin=", bin}});
    write_file(node("1") + "/qevcfg.bbs", config(""));
    write_file(node("1") + "/dropcr.wrn", "Please log off.\r\n");
  }

  void write_hook(
      const std::string &name,
      const std::vector<std::pair<std::string, std::string>> &settings) const {
    write_file(bbs / name, configured_hook(name, settings));
    fs::permissions(bbs / name, fs::perms::owner_all);
  }
  [[nodiscard]] std::string node(const std::string &number) const {
    return bbs / ("nodes/" + number);
  }
  void caller(const std::string &name, const std::string &at = "1") const {
    write_file(node(at) + "/DOOR.SYS", door_sys(name));
  }
  [[nodiscard]] RunResult hook(const std::string &name,
                               std::vector<std::string> arguments) const {
    return run({bbs / name, std::move(arguments), "/", {}, {}});
  }
  [[nodiscard]] std::vector<std::string> mail() const {
    std::vector<std::string> messages;
    for (const auto &entry : fs::directory_iterator(bbs / "mail/new"))
      messages.push_back(read_file(entry.path()));
    return messages;
  }
};

TEST_F(Hooks, PairOfCallsOnANode) {
  caller("A");
  expect_quiet_success(hook("logon.sh", {"1"}));
  EXPECT_EQ(read_file(node("1") + "/dropcr.chk"), "A\r\n");

  // A dropped carrier; B's logon reports A and mails through slmail.
  caller("B");
  expect_quiet_success(hook("logon.sh", {"1"}));
  EXPECT_EQ(read_file(node("1") + "/warning.lst"), "A\r\n");
  std::vector<std::string> messages = mail();
  ASSERT_EQ(messages.size(), 2u);
  int to_sysop = 0, to_a = 0;
  for (const auto &message : messages) {
    to_sysop += message.find("\nTo: \"sysop\" <sysop@") != std::string::npos;
    to_a += message.find("\nTo: \"A\" <a@") != std::string::npos;
  }
  EXPECT_EQ(to_sysop, 1);
  EXPECT_EQ(to_a, 1);

  expect_quiet_success(hook("logoff.sh", {"1"}));
  EXPECT_FALSE(file_exists(node("1") + "/dropcr.chk"));
}

// Two nodes in one working directory share the marker: a logon on one
// accuses the caller on line at the other. A directory for each node ends
// that.
TEST_F(Hooks, EachNodeNeedsAWorkingDirectoryOfItsOwn) {
  fs::create_directory_symlink("1", node("2"));
  caller("A");
  expect_quiet_success(hook("logon.sh", {"1"}));
  caller("B", "2");
  expect_quiet_success(hook("logon.sh", {"2"}));
  EXPECT_EQ(read_file(node("1") + "/warning.lst"), "A\r\n");
  EXPECT_EQ(mail().size(), 2u);

  fs::remove(node("2"));
  fs::create_directory(node("2"));
  write_file(node("2") + "/qevcfg.bbs", config(""));
  caller("C", "2");
  expect_quiet_success(hook("logon.sh", {"2"}));
  EXPECT_EQ(read_file(node("2") + "/dropcr.chk"), "C\r\n");
  EXPECT_FALSE(file_exists(node("2") + "/warning.lst"));
  expect_quiet_success(hook("logoff.sh", {"2"}));
  EXPECT_EQ(read_file(node("1") + "/dropcr.chk"), "B\r\n");
  EXPECT_EQ(read_file(node("1") + "/warning.lst"), "A\r\n");
}

// A drop on either node reaches the sysop in the one Maildir.
TEST_F(Hooks, TheNodesMailIntoTheSysopsOneMaildir) {
  fs::create_directory(node("2"));
  write_file(node("2") + "/qevcfg.bbs", config(""));
  write_file(node("2") + "/dropcr.wrn", "Please log off.\r\n");
  for (const char *at : {"1", "2"}) {
    caller("A", at);
    expect_quiet_success(hook("logon.sh", {at}));
    caller("B", at);
    expect_quiet_success(hook("logon.sh", {at}));
    EXPECT_FALSE(file_exists(node(at) + "/mail"));
  }
  EXPECT_EQ(mail().size(), 4u);
}

TEST_F(Hooks, PassTheExitStatusOnAndRefuseAWrongNode) {
  const struct {
    std::string hook;
    std::vector<std::string> arguments;
    int status;
    std::string out;
  } cases[] = {
      // No marker after the logoff: the failure report of talwend.
      {"logoff.sh", {"1"}, 255, "\r\nFile not found in module TALWEND "},
      {"logon.sh", {}, 2, ""},
      {"logon.sh", {"../nodes/1"}, 2, ""},
      {"logoff.sh", {"1x"}, 2, ""},
      {"logon.sh", {"2"}, 1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hook + " " + ::testing::PrintToString(c.arguments));
    RunResult result = hook(c.hook, c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
    EXPECT_EQ(result.err.empty(), c.status != 1 && c.status != 2);
  }
  // Without qevcfg.bbs: the failure report of talwick.
  fs::remove(node("1") + "/qevcfg.bbs");
  caller("A");
  RunResult result = hook("logon.sh", {"1"});
  EXPECT_EQ(result.status, 255);
  EXPECT_TRUE(result.out.starts_with("\r\nFile not found in module TALWICK "))
      << result.out;
}

} // namespace
} // namespace nocarrier::testing
