// What talwick.exe and talwend.exe report to the Application event log,
// under Wine. Wine keeps no log that a program can read back (its
// ReadEventLogW finds no record); it writes each line reported as an error
// to its eventlog debug channel on standard error, which is read here.
#include "wine_bbs.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace nocarrier::testing {
namespace {

// The lines that Wine's event log took, from its debug channel: each shown
// as a C string, of which only \\ and \" occur in these lines.
std::vector<std::string> reported_lines(const std::string &err) {
  static const std::regex line("[0-9a-f]+:err:eventlog:ReportEventW "
                               "L\"((?:[^\"\\\\]|\\\\[\\\\\"])*)\"\n");
  std::vector<std::string> lines;
  for (auto match = std::sregex_iterator(err.begin(), err.end(), line);
       match != std::sregex_iterator(); ++match)
    lines.push_back(std::regex_replace((*match)[1].str(),
                                       std::regex("\\\\([\\\\\"])"), "$1"));
  return lines;
}

TEST(SystemLog, EachFailureReportGoesToTheEventLog) {
  struct Case {
    const char *what;
    const char *program;
    bool logon;  // DOOR.SYS and qevcfg.bbs, with this caller
    bool marker; // a read-only marker
    std::string name;
    const char *failure;
    std::string caller; // as logged; empty: not known
  };
  const Case cases[] = {
      {"talwick without qevcfg.bbs", "talwick", false, false, "",
       "File not found", ""},
      {"talwick at a read-only marker, the caller known", "talwick", true, true,
       "Jo\nhn\x1b\x07 \x82\"", "Path/File access error",
       ": caller \"JO\\x0AHN\\x1B\\x07 \\x82\\x22\""},
      {"talwend at a read-only marker", "talwend", false, true, "",
       "Path/File access error", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WineBbs bbs;
    bbs.set("WINEDEBUG=-all,err+eventlog");
    bbs.set("NOCARRIER_SYSLOG");
    if (c.logon)
      bbs.caller(door_sys(c.name));
    if (c.marker) {
      bbs.write("dropcr.chk", "A\r\n");
      bbs.write("dropcr.sta", "done\r\n\r\n"); // as a completed logon left it
      ASSERT_TRUE(bbs.set_attribute("dropcr.chk", "+r"));
    }
    std::string exe = std::string(c.program) + ".exe";
    RunResult logged = bbs.run(exe);
    EXPECT_EQ(masked(logged.out),
              "\r\n" + std::string(c.failure) + " in module " +
                  (exe == "talwick.exe" ? "TALWICK " : "TALWEND ") +
                  " at address hhhh:hhhh\r\n");
    EXPECT_EQ(logged.status, 255);
    std::vector<std::string> lines = reported_lines(logged.err);
    ASSERT_EQ(lines.size(), 1u) << logged.err;

    // The node directory as DOS has it (short names, upper case), then as
    // Windows does.
    std::string here = bbs.path("");
    here.pop_back();
    std::smatch node;
    ASSERT_TRUE(std::regex_search(lines[0], node,
                                  std::regex("^Z:\\\\[A-Z0-9~\\\\]+\\\\ \\(")))
        << lines[0];
    EXPECT_EQ(node.suffix().str(),
              windows_path(here) + ")" + c.caller + ": " +
                  logged.out.substr(2, logged.out.size() - 4));

    bbs.set("NOCARRIER_SYSLOG=off");
    RunResult unlogged = bbs.run(exe);
    EXPECT_EQ(unlogged.out, logged.out);
    EXPECT_EQ(unlogged.status, logged.status);
    EXPECT_EQ(unlogged.err, "");
  }
}

} // namespace
} // namespace nocarrier::testing
