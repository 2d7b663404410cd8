// The remedies of the README's failure table that a Windows BBS applies,
// under Wine: the fault gives the report at the address the table names
// (the same as on POSIX), and after the remedy (attrib -r for a read-only
// file) the next run succeeds and reports the offender.
#include "support/failure_table.h"
#include "support/logon_checks.h"
#include "support/logon_scenarios.h"
#include "wine_bbs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

void attrib_clear(const WineBbs &bbs, const std::string &name) {
  EXPECT_EQ(run_under_wine(bbs.path(""), {"attrib", "-r", name}, {}).status, 0);
}

TEST(Remedies, EachRemedyOfTheFailureTableMakesTheNextRunSucceed) {
  const struct {
    std::string cause;
    std::string report; // "" for a run that ends with 0 and loses the mails
    std::string location;
    std::function<void(WineBbs &)> fault;
    std::function<void(WineBbs &)> remedy;
    std::string program = "talwick.exe";
  } remedies[] = {
      {"no marker", "File not found", "863E:000C",
       [](WineBbs &bbs) { fs::remove(bbs.path("dropcr.chk")); },
       [](WineBbs &bbs) { EXPECT_EQ(bbs.talwick().status, 0); }, "talwend.exe"},
      {"qevcfg.bbs missing", "File not found", "32CA:000B",
       [](WineBbs &bbs) { fs::remove(bbs.path("qevcfg.bbs")); },
       [](WineBbs &bbs) { bbs.write("qevcfg.bbs", config("")); }},
      {"qevcfg.bbs with LF line ends", "Input past end of file", "32CA:000D",
       [](WineBbs &bbs) { bbs.write("qevcfg.bbs", "Sample BBS\n\n"); },
       [](WineBbs &bbs) { bbs.write("qevcfg.bbs", "Sample BBS\r\n\r\n"); }},
      {"read-only marker", "Path/File access error", "68CF:002F",
       [](WineBbs &bbs) { ASSERT_TRUE(bbs.set_attribute("dropcr.chk", "+r")); },
       [](WineBbs &bbs) { attrib_clear(bbs, "dropcr.chk"); }},
      {"read-only ledger", "Path/File access error", "5817:001E",
       [](WineBbs &bbs) {
         bbs.write("warning.lst", "");
         ASSERT_TRUE(bbs.set_attribute("warning.lst", "+r"));
       },
       [](WineBbs &bbs) { attrib_clear(bbs, "warning.lst"); }},
      {"no mail program on PATH", "", "",
       [](WineBbs &bbs) { bbs.set("WINEPATH"); },
       [](WineBbs &bbs) {
         bbs.set("WINEPATH=" + windows_path(bbs.tool("bin")));
       }},
  };
  for (const auto &r : remedies) {
    SCOPED_TRACE(r.cause);
    WineBbs bbs;
    bbs.caller(door_sys("B"));
    bbs.write("dropcr.chk", "A\r\n");
    bbs.write("dropcr.wrn", "Please log off.\r\n");
    r.fault(bbs);
    RunResult failed = bbs.run(r.program);
    if (r.report.empty()) {
      EXPECT_EQ(failed.status, 0);
      EXPECT_TRUE(bbs.calls().empty());
    } else {
      std::string module = r.program == "talwick.exe" ? "TALWICK" : "TALWEND";
      EXPECT_EQ(failed.out, "\r\n" + r.report + " in module " + module +
                                "  at address " + r.location + "\r\n");
      EXPECT_EQ(failed.status, 255);
      EXPECT_TRUE(table_names(r.report, r.location));
    }

    // The caller of the logon that failed logs off normally: the marker is
    // kept, and the next logon reports who it names.
    if (r.program == "talwick.exe" && !r.report.empty()) {
      expect_quiet_success(bbs.talwend());
      EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");
    }
    r.remedy(bbs);
    if (r.program == "talwick.exe" && fs::exists(bbs.path("dropcr.chk")))
      next_logon(bbs, door_sys("B"));
    expect_quiet_success(bbs.run(r.program));
    if (r.program == "talwick.exe") {
      std::vector<std::string> calls = bbs.calls();
      const std::string offender = r.report.empty() ? "B" : "A";
      ASSERT_GE(calls.size(), 2u);
      EXPECT_EQ(calls[calls.size() - 2], report_mail);
      EXPECT_EQ(calls.back(), warning_mail({offender}));
    }
  }
}

} // namespace
} // namespace nocarrier::testing
