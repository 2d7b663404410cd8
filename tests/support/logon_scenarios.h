// What the end-to-end tests of talwick expect on every host: the files of a
// BBS, the words of each mail call, the report lines, and the tables of
// scenarios that do not depend on the host.
#pragma once

#include "support/run_program.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nocarrier::testing {

// qevcfg.bbs with the door directory on line 2; what follows is never read.
std::string config(const std::string &door_directory);
std::string numbered_lines(int count);
// A DOOR.SYS of 11 lines whose line 10 is the name.
std::string door_sys(const std::string &name);
// A DOOR.SYS from tests/fixtures/doorsys.
std::string fixture(const std::string &name);

// The two report lines, with the blanks that follow the name.
std::string zoned_report(const std::string &name, std::size_t blanks,
                         int count);
// The report of an offender whose name holds only bytes from 0x20 up.
std::string report(const std::string &name, int count);

// The words of a mail call as the recording mail program logs them: each
// word in brackets, one call a line.
extern const std::string report_mail;
std::string warning_mail(const std::vector<std::string> &recipient);

// A failure report of talwick with its location masked; location() gives
// the location.
std::string masked(const std::string &out);
std::string failure_report(const std::string &text);
std::string location(const std::string &out);

void expect_quiet_success(const RunResult &result);
void expect_failure(const RunResult &result, const std::string &text);

// What the recording mail program does once it has recorded a call: no
// more, remove the report it was to send, or end with status 3.
enum class MailProgram { Records, RemovesTheReport, Fails };

// The directory of the recording mail program: the words of its calls in
// "calls", and the copy of the file that call N was to send in "mailed.N".
class MailRecord {
public:
  [[nodiscard]] std::string tool(const std::string &name) const {
    return tools_ / name;
  }
  [[nodiscard]] std::vector<std::string> calls() const;
  // The file as the given call (from 1) found it.
  [[nodiscard]] std::string mailed(int call) const;
  [[nodiscard]] bool was_mailed(int call) const;
  // The report as each report mail found it, in order.
  [[nodiscard]] std::vector<std::string> mailed_reports() const;

protected:
  TempDir tools_;
};

// A wrong configuration or drop file: the run stops before the marker file
// is touched.
struct IdentificationFailure {
  const char *what;
  const char *config; // nullptr: no qevcfg.bbs
  const char *door_sys_at;
  const char *failure;
};
std::vector<IdentificationFailure> identification_failures();

// Where the drop file is and what it holds, and the marker that results.
struct CallerName {
  const char *what;
  const char *door_directory;
  const char *door_sys_at;
  std::string door_sys;
  std::string marker;
};
std::vector<CallerName> caller_names();

// One logon of NEW CALLER with the given ledger and marker file. There is
// no dropcr.wrn: the warning mail goes out all the same.
struct OffenderCase {
  const char *what;
  std::string ledger_before; // empty: no ledger
  std::string marker;
  std::string ledger; // empty: no ledger
  std::vector<std::string> calls;
  std::vector<std::string> reports;
};
std::vector<OffenderCase> marker_lines();
std::vector<OffenderCase> warning_counts();
std::vector<OffenderCase> report_print_zones();
// Only a name of letters, digits, blanks, ". ' - _" and bytes from 0x80,
// with no word that begins with "-", reaches a command line; one that would
// make it longer than 124 characters does not either.
std::vector<OffenderCase> names_on_the_warning_mail();

} // namespace nocarrier::testing
