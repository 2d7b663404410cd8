// nocarrier.exe under Wine: check in a Windows BBS directory, where Wine's
// cmd.exe is the interpreter and slmail.exe is on the search path, and
// tally and forgive on the ledger talwick.exe writes.
#include "wine_bbs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

namespace nocarrier::testing {
namespace {

using namespace std::string_literals;

// Output lines end in CR LF on Windows, as the C runtime writes text.
std::string crlf(const std::string &text) {
  // Each line feed grows to two bytes, so "A\n" gives "A\r\n". A text that already has CR LF would
  // get a second CR, so hand it plain line feeds.
  std::string converted;
  for (char c : text)
    converted += c == '\n' ? "\r\n" : std::string(1, c);
  return converted;
}

// Splits program output at its line feeds. std::getline takes the LF away and leaves the CR, which
// each line has to show before it is cut off. The check is an EXPECT because a function that
// returns a value cannot hold an ASSERT.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(line.ends_with('\r')) << line;
    line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(Nocarrier, CheckFindsNothingWrongInAWorkingBbsDirectory) {
  WineBbs bbs;
  bbs.caller(door_sys("A"));
  bbs.write("dropcr.wrn", "Log off properly.\r\n");
  // The first logon leaves A in the marker and the second, by another caller, puts A in the
  // ledger, so check meets the files of a BBS in use and not just a fresh directory.
  ASSERT_EQ(bbs.talwick().status, 0);
  bbs.write("DOOR.SYS", door_sys("Mary Smith"));
  ASSERT_EQ(bbs.talwick().status, 0);
  RunResult result = bbs.nocarrier({"check"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // One line of another kind fails the test even with status 0. Empty output would pass this loop,
  // and the searches below catch that.
  for (const std::string &line : lines_of(result.out))
    EXPECT_TRUE(line.starts_with("ok: ")) << line;
  EXPECT_NE(result.out.find("ok: DOOR.SYS: the caller is recorded as "
                            "\"MARY SMITH\"\r\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("ok: slmail is "), std::string::npos);
  EXPECT_NE(result.out.find("; it ran a test command\r\n"), std::string::npos);
}

TEST(Nocarrier, CheckFindsTheFaultsOfAWindowsBbsDirectory) {
  struct Case {
    const char *what;
    std::function<void(WineBbs &)> make;
    std::string finding;
  };
  // Each finding is only the start of the expected line, and whatever follows it is left open.
  const Case cases[] = {
      {"no qevcfg.bbs",
       [](WineBbs &b) { std::filesystem::remove(b.path("qevcfg.bbs")); },
       "problem: qevcfg.bbs is missing: talwick fails with \"File not "
       "found\""},
      {"DOOR.SYS of 9 lines",
       [](WineBbs &b) { b.write("DOOR.SYS", numbered_lines(9)); },
       "problem: DOOR.SYS has 9 lines, not 10"},
      {"no slmail on the search path", [](WineBbs &b) { b.set("WINEPATH"); },
       "problem: slmail is not found on PATH"},
      {"a read-only ledger",
       [](WineBbs &b) {
         b.write("warning.lst", "A\r\n");
         // A failed ASSERT here leaves the lambda only: the failure is recorded, but the loop
         // below still runs check for this case.
         ASSERT_TRUE(b.set_attribute("warning.lst", "+r"));
       },
       "problem: warning.lst is read-only"},
      {"no warning text",
       [](WineBbs &b) { std::filesystem::remove(b.path("dropcr.wrn")); },
       "problem: dropcr.wrn is missing"},
      {"a directory in the marker's place",
       [](WineBbs &b) {
         std::filesystem::create_directory(b.path("dropcr.chk"));
       },
       "problem: dropcr.chk is no regular file but a directory"},

  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case keeps the faults from adding up. The fault has to be made
    // last, since it removes or overwrites what the lines before it set up.
    WineBbs bbs;
    bbs.caller(door_sys("A"));
    bbs.write("dropcr.wrn", "Log off properly.\r\n");
    c.make(bbs);
    RunResult result = bbs.nocarrier({"check"});
    EXPECT_EQ(result.status, 1);
    // One matching line is enough, as a fault may bring other findings with it.
    bool found = false;
    for (const std::string &line : lines_of(result.out))
      found = found || line.starts_with(c.finding);
    EXPECT_TRUE(found) << result.out;
  }
}

// cmd.exe runs the command that check tries COMSPEC with; a program that
// is no interpreter does not.
TEST(Nocarrier, CheckTriesComspecWithACommand) {
  WineBbs bbs;
  bbs.caller(door_sys("A"));
  bbs.write("dropcr.wrn", "Log off properly.\r\n");
  // setattr.exe starts without trouble, but with /C as its first word it ends with status 2 and
  // changes no file. So the finding must come from the command not having run, not from a failed
  // start.
  std::string other = windows_path(windows_program("setattr.exe"));
  RunResult result = bbs.nocarrier({"check"}, {"COMSPEC=" + other});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("problem: COMSPEC, \"" + other +
                            "\", did not run the test command \"if exist "
                            "NCPROBE.$$$ del NCPROBE.$$$\""),
            std::string::npos)
      << result.out;
  // The false interpreter deletes nothing, so check itself must leave no probe file behind.
  EXPECT_FALSE(bbs.has("NCPROBE.$$$"));
}

// The test message goes as a logon's report goes: the report of NOCARRIER
// CHECK, the logon's words through cmd.exe, the report removed again; and
// a mail program that fails is told with its status.
TEST(Nocarrier, CheckMailSendsATestReportAsALogonSendsItsReport) {
  WineBbs bbs;
  bbs.caller(door_sys("A"));
  bbs.write("dropcr.wrn", "Log off properly.\r\n");
  bbs.write("dropcr.chk", "A\r\n");
  RunResult result = bbs.nocarrier({"check", "--mail"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(bbs.calls(), std::vector<std::string>{report_mail});
  // This is the copy the recording slmail made during call 1. The report itself is gone by the
  // time the run ends.
  EXPECT_EQ(bbs.mailed(1), report("NOCARRIER CHECK", 0));
  EXPECT_NE(result.out.find("ok: the mail command ended with status 0: the "
                            "test message went to the sysop"),
            std::string::npos)
      << result.out;
  EXPECT_FALSE(bbs.has("dropcr.per"));
  // The marker names A, yet the test message must neither change it nor put A in the ledger.
  EXPECT_EQ(bbs.read("dropcr.chk"), "A\r\n");
  EXPECT_FALSE(bbs.has("warning.lst"));

  const std::pair<const char *, std::string> failures[] = {
      {"RECORDER_EXIT=3", "problem: the mail command ended with status 3"},
      {"RECORDER_THEN=remove-report",
       "problem: the mail program removed dropcr.per"},
  };
  for (const auto &[setting, finding] : failures) {
    SCOPED_TRACE(setting);
    bbs.set(setting);
    RunResult failed = bbs.nocarrier({"check", "--mail"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find(finding), std::string::npos) << failed.out;
    // Cuts "RECORDER_EXIT=3" to "RECORDER_EXIT", which takes the setting away again. Otherwise
    // status 3 would still apply in the next case, which uses the same directory.
    bbs.set(std::string(setting).substr(0, std::string(setting).find('=')));
  }
}

TEST(Nocarrier, TallyAndForgiveOnTheLedgerOfTalwick) {
  WineBbs bbs;
  bbs.caller(door_sys("New Caller"));
  // Three records, not four: only CR LF ends a record, so the lone LF belongs to the name that
  // tally shows as A^JB. The bytes 82 and 93 are code page 437 and come out of tally as UTF-8.
  bbs.write("warning.lst", "J\x82R\x93ME\r\nDOE, JOHN\r\nA\nB\r\n"s);
  bbs.write("dropcr.chk", "DOE, JOHN\r\n");
  // The caller differs from the marker, so this logon appends a second DOE, JOHN. That gives the
  // count of 2, which tally lists first; the names with 1 follow in name order, not ledger order.
  ASSERT_EQ(bbs.talwick().status, 0);
  RunResult tally = bbs.nocarrier({"tally"});
  EXPECT_EQ(tally.status, 0);
  EXPECT_EQ(tally.out, crlf("     2  DOE, JOHN\n     1  A^JB\n"
                            "     1  J\xC3\xA9R\xC3\xB4ME\n"));

  // The name matches in lower case too. Both records go, one from the middle and one from the end,
  // and the others keep their order and bytes.
  RunResult forgive = bbs.nocarrier({"forgive", "doe, john"});
  EXPECT_EQ(forgive.status, 0) << forgive.err;
  EXPECT_EQ(forgive.out,
            crlf("2 warnings of DOE, JOHN removed from warning.lst\n"));
  EXPECT_EQ(bbs.read("warning.lst"), "J\x82R\x93ME\r\nA\nB\r\n");

  ASSERT_TRUE(bbs.set_attribute("warning.lst", "+r"));
  RunResult refused = bbs.nocarrier({"forgive", "A"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(
      refused.err.starts_with("nocarrier forgive: warning.lst is read-only"))
      << refused.err;
  EXPECT_EQ(bbs.read("warning.lst"), "J\x82R\x93ME\r\nA\nB\r\n");
}

// A ledger shared by nodes: a link to it stays a link, and a hard-linked
// one is refused rather than parted from its other names.
TEST(Nocarrier, ForgiveOnALinkedLedger) {
  namespace fs = std::filesystem;
  WineBbs bbs;
  bbs.write("shared.lst", "A\r\nB\r\n");
  fs::create_symlink(bbs.path("shared.lst"), bbs.path("warning.lst"));
  EXPECT_EQ(bbs.nocarrier({"forgive", "A"}).status, 0);
  // Putting a new file in place of warning.lst would break the link and leave shared.lst with A
  // still in it.
  EXPECT_TRUE(fs::is_symlink(bbs.path("warning.lst")));
  EXPECT_EQ(bbs.read("shared.lst"), "B\r\n");

  // Removes the link alone, not shared.lst, so that the name is free for the hard link.
  fs::remove(bbs.path("warning.lst"));
  fs::create_hard_link(bbs.path("shared.lst"), bbs.path("warning.lst"));
  RunResult refused = bbs.nocarrier({"forgive", "B"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with(
      "nocarrier forgive: warning.lst has further hard links"))
      << refused.err;
  EXPECT_EQ(bbs.read("shared.lst"), "B\r\n");
}

TEST(Nocarrier, VersionAndBadUsage) {
  WineBbs bbs;
  RunResult version = bbs.nocarrier({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "nocarrier 1.0.0\r\n");
  EXPECT_EQ(bbs.nocarrier({"tally", "--top", "x"}).status, 2);
  // Asking for the usage is a success on standard output, while wrong usage ends with 2.
  RunResult asked = bbs.nocarrier({"/?"});
  EXPECT_EQ(asked.status, 0);
  EXPECT_TRUE(asked.out.starts_with("Usage: nocarrier COMMAND")) << asked.out;
  RunResult user = bbs.nocarrier({"check", "--user", "bbs"});
  EXPECT_EQ(user.status, 2);
  EXPECT_TRUE(user.err.starts_with("nocarrier check: --user works on POSIX"))
      << user.err;
}

} // namespace
} // namespace nocarrier::testing
