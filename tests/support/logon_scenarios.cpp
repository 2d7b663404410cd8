/*
 * Builds the input files, expected outputs and scenario tables for the end-to-end tests of
 * talwick, and reads back what the recording mail program left behind. The tables are put together
 * from the small builders, so the wording of a report line or a mail call is kept in one place. A
 * row pairs the files before a run with what the run is to leave. Calls are numbered from 1 in log
 * order, which ties a line of "calls" to its "mailed.N" copy.
 */
#include "support/logon_scenarios.h"

#include <gtest/gtest.h>

#include <regex>
#include <utility>

namespace nocarrier::testing {

std::string config(const std::string &door_directory) {
  return "Sample BBS\r\n" + door_directory + "\r\nC:\\BBS\\MSGS\\\r\n";
}

std::string numbered_lines(int count) {
  std::string text;
  for (int line = 1; line <= count; ++line)
    text += "LINE " + std::to_string(line) + "\r\n";
  return text;
}

std::string door_sys(const std::string &name) {
  return numbered_lines(9) + name + "\r\nLINE 11\r\n";
}

std::string fixture(const std::string &name) {
  return read_file(source_file("tests/fixtures/doorsys/" + name));
}

std::string zoned_report(const std::string &name, std::size_t blanks,
                         int count) {
  std::string zone(blanks, ' ');
  return name + zone +
         "has dropped carrier to log off, and has been notified.\r\n" + name +
         zone + "has been warned  " + std::to_string(count) + "  times.\r\n";
}

// The blanks fill print zones of 14 columns, and % is worked out before the minus: 8 bytes leave
// 14 - 8 = 6 blanks. A multiple of 14 gets a whole zone, never 0. For 32717 bytes, 32717 % 256 is
// 205 and 205 % 14 is 9, so 5 blanks follow.
std::string report(const std::string &name, int count) {
  // The column counts to 255 and starts again.
  return zoned_report(name, 14 - name.size() % 256 % 14, count);
}

const std::string report_mail =
    "[s][mail][-t][sysop][-s][Dropped][Carrier][-x][dropcr.per]";

std::string warning_mail(const std::vector<std::string> &recipient) {
  std::string call = "[s][mail][-t]";
  for (const std::string &word : recipient)
    call += "[" + word + "]";
  return call + "[-s][Dropped][Carrier][-x][dropcr.wrn]";
}

// Output without such an address in upper-case hexadecimal comes back unchanged, and
// expect_failure() then finds no hhhh:hhhh to match.
std::string masked(const std::string &out) {
  static const std::regex location("[0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  return std::regex_replace(out, location, "hhhh:hhhh\r\n");
}

std::string failure_report(const std::string &text) {
  return "\r\n" + text + " in module TALWICK  at address hhhh:hhhh\r\n";
}

std::string location(const std::string &out) {
  // The last 11 bytes are a 9-byte address such as 0123:4567 and CR LF. Shorter output comes back
  // whole, since the unsigned size() - 11 would wrap round and substr would throw.
  return out.size() < 11 ? out : out.substr(out.size() - 11, 9);
}

void expect_quiet_success(const RunResult &result) {
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

void expect_failure(const RunResult &result, const std::string &text) {
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(masked(result.out), failure_report(text));
  EXPECT_EQ(result.err, "");
}

std::vector<std::string> MailRecord::calls() const {
  std::vector<std::string> lines;
  if (!file_exists(tool("calls")))
    return lines;
  std::string log = read_file(tool("calls"));
  // The recorder ends each call with a line feed, and the next start is the byte after it: with
  // two calls [a] and [b] the starts are 0 and 4, and 8 equals the size and ends the loop.
  for (std::size_t start = 0, end; start < log.size(); start = end + 1) {
    end = log.find('\n', start);
    lines.push_back(log.substr(start, end - start));
  }
  return lines;
}

std::string MailRecord::mailed(int call) const {
  return read_file(tool("mailed." + std::to_string(call)));
}

bool MailRecord::was_mailed(int call) const {
  return file_exists(tool("mailed." + std::to_string(call)));
}

std::vector<std::string> MailRecord::mailed_reports() const {
  std::vector<std::string> reports;
  std::vector<std::string> log = calls();
  // Warning mails are passed over but still take a number: after report, warning, report, the
  // copies read are mailed.1 and mailed.3. A missing copy gives "(no report)" because mailed()
  // would throw.
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i] == report_mail)
      reports.push_back(was_mailed(static_cast<int>(i) + 1)
                            ? mailed(static_cast<int>(i) + 1)
                            : "(no report)");
  return reports;
}

// An empty config is an empty file, not a missing one. In the last three rows DOOR.SYS exists
// under door/, but the configured directory does not lead there: it is blank, lacks the backslash,
// or has a blank behind it.
std::vector<IdentificationFailure> identification_failures() {
  return {
      {"no configuration", nullptr, "DOOR.SYS", "File not found"},
      {"empty configuration", "", "DOOR.SYS", "Input past end of file"},
      {"configuration of one line", "Sample BBS\r\n", "DOOR.SYS",
       "Input past end of file"},
      {"door directory missing", "Sample BBS\r\nnodir\\\r\n", "DOOR.SYS",
       "Path not found"},
      {"no DOOR.SYS", "Sample BBS\r\n\r\n", "door/DOOR.SYS", "File not found"},
      {"door directory without backslash", "Sample BBS\r\ndoor\r\n",
       "door/DOOR.SYS", "File not found"},
      {"door directory with a trailing blank", "Sample BBS\r\ndoor\\ \r\n",
       "door/DOOR.SYS", "File not found"},
  };
}

std::vector<CallerName> caller_names() {
  std::string ctrl_z_early = "LINE 1\r\nLINE 2\r\n\x1a" + door_sys("NOT SEEN");
  std::string lone_lf = "L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9\nJOHN\nL11\n";
  // The line counter stops at 32767; one that wrapped round would take
  // line 65546 for line 10.
  std::string huge = door_sys("JOHN DOE");
  for (int line = 12; line <= 65545; ++line)
    huge += "\r\n";
  huge += "WRAPPED\r\n";
  return {
      {"fixture", "", "DOOR.SYS", fixture("plain-name.sys"), "JOHN DOE\r\n"},
      {"code page letters and apostrophe", "", "DOOR.SYS",
       fixture("cp437-apostrophe.sys"), "J\x82R\x93ME O'BRIEN\r\n"},
      {"inner blanks kept", "", "DOOR.SYS", fixture("inner-blanks.sys"),
       "MARY   SMITH\r\n"},
      {"shell words kept as they are", "", "DOOR.SYS",
       fixture("shell-words.sys"), "BOB; RM -RF  $(ID)\r\n"},
      {"door subdirectory, any case", "Door\\", "door/door.sys",
       fixture("plain-name.sys"), "JOHN DOE\r\n"},
      {"tab before the name", "", "DOOR.SYS", door_sys("\tjohn "),
       "\tJOHN\r\n"},
      {"line 10 of blanks", "", "DOOR.SYS", door_sys("   "), "\r\n"},
      {"9 lines", "", "DOOR.SYS", numbered_lines(9), "\r\n"},
      {"empty DOOR.SYS", "", "DOOR.SYS", "", "\r\n"},
      {"lone LF line ends", "", "DOOR.SYS", lone_lf, "\r\n"},
      {"Ctrl-Z before line 10", "", "DOOR.SYS", ctrl_z_early, "\r\n"},
      {"65546 lines", "", "DOOR.SYS", huge, "JOHN DOE\r\n"},
  };
}

// No row has a ledger beforehand, so counts start at 1 and rise only through records of the same
// run. A tab adds no column, so a tab and JOHN get 14 - 4 = 10 blanks where report() would give 9.
// The Ctrl-Z literal is split before B because B is a hexadecimal digit and would join the escape.
std::vector<OffenderCase> marker_lines() {
  return {
      {"0-byte marker", "", "", "", {}, {}},
      {"empty and blank lines only", "", "\r\n   \r\n\r\n  ", "", {}, {}},
      {"blanks around",
       "",
       "  JOHN DOE  \r\n",
       "JOHN DOE\r\n",
       {report_mail, warning_mail({"JOHN", "DOE"})},
       {report("JOHN DOE", 1)}},
      {"a tab is kept, and is not safe on a command line",
       "",
       "\tJOHN\r\n",
       "\tJOHN\r\n",
       {report_mail},
       {zoned_report("\tJOHN", 10, 1)}},
      {"last line without CR LF",
       "",
       "A\r\n\r\nB",
       "A\r\nB\r\n",
       {report_mail, warning_mail({"A"}), report_mail, warning_mail({"B"})},
       {report("A", 1), report("B", 1)}},
      {"nothing behind a Ctrl-Z",
       "",
       "A\r\n\x1a"
       "B\r\n",
       "A\r\n",
       {report_mail, warning_mail({"A"})},
       {report("A", 1)}},
      {"duplicates: the second count includes the first",
       "",
       "A\r\nA\r\n",
       "A\r\nA\r\n",
       {report_mail, warning_mail({"A"}), report_mail, warning_mail({"A"})},
       {report("A", 1), report("A", 2)}},
      {"several, each handled whole before the next",
       "",
       "C\r\nA\r\nB\r\n",
       "C\r\nA\r\nB\r\n",
       {report_mail, warning_mail({"C"}), report_mail, warning_mail({"A"}),
        report_mail, warning_mail({"B"})},
       {report("C", 1), report("A", 1), report("B", 1)}},
  };
}

// Up to the limit, a count is the matching ledger records plus the new one. In the first row only
// the JOHN DOE between blanks matches, not the lower-case or the longer name, which makes 2. In
// the LF-only row the old name, the LF and the added blank form one record, which is another name,
// so the count is 1.
std::vector<OffenderCase> warning_counts() {
  std::string many;
  // The new record would be number 32768. The ledger still grows by it; only the count stays.
  for (int record = 0; record < 32767; ++record)
    many += "A\r\n";
  const std::string over_long(32767, 'A');
  return {
      {"other case, blanks, empty lines, a longer name",
       "john doe\r\n  JOHN DOE  \r\n\r\nJOHN DOES\r\n",
       "JOHN DOE\r\n",
       "john doe\r\n  JOHN DOE  \r\n\r\nJOHN DOES\r\nJOHN DOE\r\n",
       {report_mail, warning_mail({"JOHN", "DOE"})},
       {report("JOHN DOE", 2)}},
      {"names joined in one line by hand count for none of them",
       "A,A\r\n\"A\",A\r\nA\nA\r\n",
       "A\r\n",
       "A,A\r\n\"A\",A\r\nA\nA\r\nA\r\n",
       {report_mail, warning_mail({"A"})},
       {report("A", 1)}},
      {"a comma, a leading quote and a leading tab are part of the name",
       "DOE, JOHN\r\n\"MARY\r\n\tBOB\r\n",
       "DOE, JOHN\r\n\"MARY\r\n\tBOB\r\nDOE\r\n",
       "DOE, JOHN\r\n\"MARY\r\n\tBOB\r\nDOE, JOHN\r\n\"MARY\r\n\tBOB\r\n"
       "DOE\r\n",
       {report_mail, report_mail, report_mail, report_mail,
        warning_mail({"DOE"})},
       {report("DOE, JOHN", 2), report("\"MARY", 2),
        zoned_report("\tBOB", 11, 2), report("DOE", 1)}},
      {"a last line without line end (a hand edit) gets one before the "
       "record",
       "A\r\nJOHN DOE",
       "JOHN DOE\r\n",
       "A\r\nJOHN DOE\r\nJOHN DOE\r\n",
       {report_mail, warning_mail({"JOHN", "DOE"})},
       {report("JOHN DOE", 2)}},
      {"after an LF-only line end, a CR LF would be data: a blank goes first",
       "JOHN DOE\n",
       "JOHN DOE\r\n",
       "JOHN DOE\n \r\nJOHN DOE\r\n",
       {report_mail, warning_mail({"JOHN", "DOE"})},
       {report("JOHN DOE", 1)}},
      {"a record too long to be a name counts for nobody",
       over_long + "\r\nA\r\n",
       "A\r\n",
       over_long + "\r\nA\r\nA\r\n",
       {report_mail, warning_mail({"A"})},
       {report("A", 2)}},
      {"the count stops at 32767",
       many,
       "A\r\n",
       many + "A\r\n",
       {report_mail, warning_mail({"A"})},
       {report("A", 32767)}},
  };
}

std::vector<OffenderCase> report_print_zones() {
  // The blanks are written out, so these rows do not depend on the formula in report(): 13 leaves
  // one column, while 14 and 28 fill their zones and get a whole new one.
  const std::pair<std::size_t, std::size_t> lengths_and_blanks[] = {
      {13, 1}, {14, 14}, {15, 13}, {28, 14}};
  std::vector<OffenderCase> cases;
  for (auto [length, blanks] : lengths_and_blanks) {
    std::string name(length, 'N');
    cases.push_back({"name length",
                     "",
                     name + "\r\n",
                     name + "\r\n",
                     {report_mail, warning_mail({name})},
                     {zoned_report(name, blanks, 1)}});
  }
  return cases;
}

std::vector<OffenderCase> names_on_the_warning_mail() {
  std::string fits(74, 'L'); // "slmail s mail -t " + 74 + 33: 124
  std::string too_long(75, 'L');
  std::vector<OffenderCase> cases = {
      {"apostrophe and code page letters",
       "",
       "J\x82R\x93ME O'BRIEN\r\n",
       "J\x82R\x93ME O'BRIEN\r\n",
       {report_mail, warning_mail({"J\x82R\x93ME", "O'BRIEN"})},
       {report("J\x82R\x93ME O'BRIEN", 1)}},
      {"hyphen inside a word, full stop, underscore",
       "",
       "MARY-ANN O.SMITH_2\r\n",
       "MARY-ANN O.SMITH_2\r\n",
       {report_mail, warning_mail({"MARY-ANN", "O.SMITH_2"})},
       {report("MARY-ANN O.SMITH_2", 1)}},
      {"74 characters: a command of 124",
       "",
       fits + "\r\n",
       fits + "\r\n",
       {report_mail, warning_mail({fits})},
       {report(fits, 1)}},
      {"75 characters: no warning mail",
       "",
       too_long + "\r\n",
       too_long + "\r\n",
       {report_mail},
       {report(too_long, 1)}},
  };
  // Names too long for any command, up to the longest line read: the
  // command is never joined, so no text grows past its limit.
  const std::pair<std::size_t, const char *> longest[] = {
      {32717, "32,717 characters"},
      {32718, "32,718 characters: the join would reach 32,768"},
      {32766, "32,766 characters, the longest line"}};
  // 17 + 32717 + 33 is 32767, the last length below the 32,768 of the next row. The report still
  // carries the full name.
  for (auto [length, what] : longest) {
    std::string name(length, 'L');
    cases.push_back({what,
                     "",
                     name + "\r\n",
                     name + "\r\n",
                     {report_mail},
                     {report(name, 1)}});
  }
  // Each name holds a character outside the permitted set or a word that begins with a hyphen, so
  // just the report mail is expected. JOHN -X PWNED shows that a later word counts as well as the
  // first.
  for (const char *name :
       {"EVIL;TOUCH PWNED", "EVIL|TOUCH PWNED", "EVIL&TOUCH PWNED",
        "$(TOUCH PWNED)", "`TOUCH PWNED`", "100%PATH%", "A>PWNED", "A*", "A\"B",
        "-X PWNED", "JOHN -X PWNED"}) {
    std::string n = name;
    // The first field is a bare pointer, so it takes the literal, which outlives the loop; the
    // text of n does not.
    cases.push_back(
        {name, "", n + "\r\n", n + "\r\n", {report_mail}, {report(n, 1)}});
  }
  return cases;
}

} // namespace nocarrier::testing
