// The sample batch files as a Windows BBS runs them, "logon.bat NODE" and
// "logoff.bat NODE" through cmd.exe under Wine: the programs run in the
// node's directory, and cmd.exe finds the recording slmail.exe on the PATH
// that logon.bat sets.
#include "support/hook_scripts.h"
#include "support/logon_scenarios.h"
#include "wine_bbs.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

TEST(Hooks, BatchFilesRunTheProgramsInTheNodeDirectory) {
  WineBbs bbs;
  // The BBS directory is the node, named as its directory is.
  const fs::path node = fs::path(bbs.path("qevcfg.bbs")).parent_path();
  const std::string programs =
      windows_path(fs::path(windows_program("talwick.exe")).parent_path());
  const std::pair<std::string, std::string> nodes = {
      "set NODES=", windows_path(node.parent_path())};
  const std::pair<std::string, std::string> nocarrier = {"set NOCARRIER=",
                                                         programs};
  write_file(
      bbs.tool("logon.bat"),
      configured_hook(
          "hooks/logon.bat",
          {nodes, nocarrier, {"set MAILER=", windows_path(bbs.tool("bin"))}}));
  write_file(bbs.tool("logoff.bat"),
             configured_hook("hooks/logoff.bat", {nodes, nocarrier}));
  auto hook = [&](const std::string &name, const std::string &number) {
    std::vector<std::string> words = {"cmd", "/c",
                                      windows_path(bbs.tool(name))};
    if (!number.empty())
      words.push_back(number);
    return run_under_wine("/", words, {});
  };
  const std::string number = node.filename().string();

  bbs.caller(door_sys("A"));
  expect_quiet_success(hook("logon.bat", number));
  EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");
  bbs.write("DOOR.SYS", door_sys("B"));
  expect_quiet_success(hook("logon.bat", number));
  EXPECT_EQ(bbs.read("warning.lst"), "A\r\n");
  EXPECT_EQ(bbs.calls(), (std::vector{report_mail, warning_mail({"A"})}));
  expect_quiet_success(hook("logoff.bat", number));
  EXPECT_FALSE(bbs.has("dropcr.chk"));

  // The status of the program is passed on; a wrong node stops the hook.
  RunResult again = hook("logoff.bat", number);
  EXPECT_EQ(again.status, 255);
  EXPECT_TRUE(again.out.starts_with("\r\nFile not found in module TALWEND "))
      << again.out;
  EXPECT_EQ(hook("logon.bat", "").status, 2);
  EXPECT_EQ(hook("logon.bat", number + "x").status, 1);
  EXPECT_EQ(bbs.calls().size(), 2u);
}

} // namespace
} // namespace nocarrier::testing
