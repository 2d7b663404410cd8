// The sample hook scripts as a POSIX BBS runs them, "logon.sh NODE" and
// "logoff.sh NODE", from an environment with neither PATH nor COMSPEC: the
// programs run in the node's directory and the mails of every node reach
// the sysop's one Maildir through the sample slmail. And the WWIV hooks as
// WWIV runs them, with the DOOR.SYS it wrote.
#include "support/hook_scripts.h"
#include "support/logon_scenarios.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

class Hooks : public ::testing::Test {
protected:
  TempDir bbs; // nodes/N, the Maildir mail and the hook scripts

  void SetUp() override {
    fs::create_directories(node("1"));
    write_hooks("hooks");
    write_file(node("1") + "/qevcfg.bbs", config(""));
    write_file(node("1") + "/dropcr.wrn", "Please log off.\r\n");
  }

  // The logon and logoff hook of examples/<directory>/, set up for nodes/.
  void write_hooks(const std::string &directory) const {
    const std::string bin =
        fs::path(built_program("talwick")).parent_path().string();
    write_hook(directory + "/logon.sh", {{"nodes=", bbs / "nodes"},
                                         {"maildir=", bbs / "mail"},
                                         {"bin=", bin},
                                         {"mailer=", source_file("examples")}});
    write_hook(directory + "/logoff.sh",
               {{"nodes=", bbs / "nodes"}, {"bin=", bin}});
  }
  void write_hook(
      const std::string &source,
      const std::vector<std::pair<std::string, std::string>> &settings) const {
    const std::string path = bbs / fs::path(source).filename().string();
    write_file(path, configured_hook(source, settings));
    fs::permissions(path, fs::perms::owner_all);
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
  // Hook runs and what each must end with: the exit status and the start
  // of standard output; a refusal (1 or 2) says why on standard error.
  struct Outcome {
    std::string hook;
    std::vector<std::string> arguments;
    int status;
    std::string out;
  };
  void expect_outcomes(const std::vector<Outcome> &outcomes) const {
    for (const Outcome &c : outcomes) {
      SCOPED_TRACE(c.hook + " " + ::testing::PrintToString(c.arguments));
      RunResult result = hook(c.hook, c.arguments);
      EXPECT_EQ(result.status, c.status);
      EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
      EXPECT_EQ(result.err.empty(), c.status != 1 && c.status != 2);
    }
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
  expect_outcomes({
      // No marker after the logoff: the failure report of talwend.
      {"logoff.sh", {"1"}, 255, "\r\nFile not found in module TALWEND "},
      {"logon.sh", {}, 2, ""},
      {"logon.sh", {"../nodes/1"}, 2, ""},
      {"logoff.sh", {"1x"}, 2, ""},
      {"logon.sh", {"2"}, 1, ""},
  });
  // Without qevcfg.bbs: the failure report of talwick.
  fs::remove(node("1") + "/qevcfg.bbs");
  caller("A");
  RunResult result = hook("logon.sh", {"1"});
  EXPECT_EQ(result.status, 255);
  EXPECT_TRUE(result.out.starts_with("\r\nFile not found in module TALWICK "))
      << result.out;
}

// WWIV runs "logon.sh NODE DOORSYS" with the DOOR.SYS it has just written in
// a directory of its own, with LF line ends, and "logoff.sh NODE".
class WwivHooks : public Hooks {
protected:
  const std::string wwiv_door_sys = bbs / "e/1/temp/door.sys";

  void SetUp() override {
    fs::create_directories(node("1") + "/door");
    fs::create_directories(fs::path(wwiv_door_sys).parent_path());
    write_hooks("wwiv");
    write_file(node("1") + "/qevcfg.bbs", config("door\\"));
    write_file(node("1") + "/dropcr.wrn", "Please log off.\r\n");
  }
  // WWIV's DOOR.SYS of a caller: the fixture, another name on line 10.
  void wwiv_caller(const std::string &name) const {
    std::string text = fixture("wwiv.sys");
    text.replace(text.find("Bob Smith"), 9, name);
    write_file(wwiv_door_sys, text);
  }
  [[nodiscard]] std::set<std::string> door_directory() const {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(node("1") + "/door"))
      names.insert(entry.path().filename().string());
    return names;
  }
};

TEST_F(WwivHooks, ADropIsReportedAtTheNextLogonOfTheNode) {
  write_file(wwiv_door_sys, fixture("wwiv.sys"));
  expect_quiet_success(hook("logon.sh", {"1", wwiv_door_sys}));
  std::string crlf;
  for (char c : fixture("wwiv.sys"))
    crlf += c == '\n' ? "\r\n" : std::string(1, c);
  EXPECT_EQ(read_file(node("1") + "/door/DOOR.SYS"), crlf);
  EXPECT_EQ(door_directory(), std::set<std::string>{"DOOR.SYS"});
  EXPECT_EQ(read_file(node("1") + "/dropcr.chk"), "BOB SMITH\r\n");

  wwiv_caller("Mary Jones");
  expect_quiet_success(hook("logon.sh", {"1", wwiv_door_sys}));
  EXPECT_EQ(read_file(node("1") + "/warning.lst"), "BOB SMITH\r\n");
  EXPECT_EQ(mail().size(), 2u);
  EXPECT_EQ(read_file(node("1") + "/dropcr.chk"), "MARY JONES\r\n");
  expect_quiet_success(hook("logoff.sh", {"1"}));
  EXPECT_FALSE(file_exists(node("1") + "/dropcr.chk"));
}

TEST_F(WwivHooks, PassTheExitStatusOnAndRefuseWhatIsWrong) {
  wwiv_caller("Mary Jones");
  expect_outcomes({
      // No marker after the logoff: the failure report of talwend.
      {"logoff.sh", {"1"}, 255, "\r\nFile not found in module TALWEND "},
      {"logoff.sh", {"x"}, 2, ""},
      {"logon.sh", {}, 2, ""},
      {"logon.sh", {"1x", wwiv_door_sys}, 2, ""},
      {"logon.sh", {"1"}, 2, ""},
      {"logon.sh", {"1", bbs / "e/1/temp/none.sys"}, 2, ""},
      {"logon.sh", {"1", wwiv_door_sys, "more"}, 2, ""},
      {"logon.sh", {"2", wwiv_door_sys}, 1, ""},
  });
  EXPECT_FALSE(file_exists(node("1") + "/dropcr.chk"));

  // A DOOR.SYS that cannot be written starts no talwick on the old one.
  write_file(node("1") + "/door/DOOR.SYS", fixture("plain-name.sys"));
  fs::create_directory(node("1") + "/door/DOOR.NEW");
  RunResult result = hook("logon.sh", {"1", wwiv_door_sys});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
  EXPECT_EQ(read_file(node("1") + "/door/DOOR.SYS"), fixture("plain-name.sys"));
  EXPECT_FALSE(file_exists(node("1") + "/dropcr.chk"));
  fs::remove(node("1") + "/door/DOOR.NEW");

  // Without qevcfg.bbs: the failure report of talwick.
  fs::remove(node("1") + "/qevcfg.bbs");
  result = hook("logon.sh", {"1", wwiv_door_sys});
  EXPECT_EQ(result.status, 255);
  EXPECT_TRUE(result.out.starts_with("\r\nFile not found in module TALWICK "))
      << result.out;
}

} // namespace
} // namespace nocarrier::testing
