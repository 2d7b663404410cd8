// nocarrier check --mail: one test message to the sysop through exactly the
// path a logon takes. A test report is written as a logon writes its report,
// the same command mails it through COMSPEC, in the same environment and
// working directory, and the report is removed as a logon removes it; the
// ledger and the marker are not touched.
#include "node/node_files.h"
#include "node/report.h"
#include "sysop/check_subjects.h"
#include "sysop/sysop_run.h"
#include "textio/command.h"
#include "textio/removal.h"

#include <cstdio>

namespace nocarrier::sysop {

namespace {

// The name in the test report: no caller's, and plainly a test.
constexpr std::string_view test_name = "NOCARRIER CHECK";

} // namespace

void check_mail(Findings &found, const CheckOptions &options) {
  std::string not_sent = "the test message was not sent: ";
  // What the mail program makes as root (a Maildir, its tmp/, new/ and
  // cur/) the BBS's user may not write, and every logon's mail is lost.
  host::UserFacts user = dos().user();
  if (user.unbound && !options.user_given) {
    found.warning(not_sent + "this check runs as " + user.name +
                  ", and the mail program run as " + user.name +
                  " makes what is missing of its Maildir as " + user.name +
                  "'s, which the BBS's user may not write: every logon's "
                  "mail would be lost. Send it as that user: nocarrier "
                  "check --mail --user NAME");
    return;
  }
  // A logon running here keeps the node directory; the test waits for it
  // as another logon would, and keeps the next one out until it is done.
  NameConversion state = convert_name(logon_state_file);
  if (state.failure != NoFailure || !dos().hold(state.path.text).ok()) {
    found.problem(not_sent + "a logon keeps this node directory; try again "
                             "once it has ended");
    return;
  }
  // With the hold taken no logon runs: the report is a failed one's, which
  // the next offender's takes the place of, and which the test must keep.
  if (file_exists(report)) {
    found.warning(not_sent + "dropcr.per is there, the report of a logon "
                             "that failed before its mail went, and the test "
                             "would write over it. Remove it and check again "
                             "to send the test message");
    return;
  }
  if (FailureNumber failure = attempt([] { write_report(test_name, 0); })) {
    found.problem(not_sent +
                  "the test report cannot be written, and a "
                  "logon's report neither: " +
                  failing(failure));
    return;
  }
  found.ok("the test report is in dropcr.per; mailing it as a logon does: " +
           std::string(report_mail_command));
  std::fflush(stdout); // before what the mail program writes
  host::CommandEnding ended;
  FailureNumber failure = attempt([&] {
    check_command_interpreter(site::check_mail_interpreter);
    ended = run_command(report_mail_command, site::check_mail_report);
  });
  bool removed = attempt([] {
                   remove_files(report, site::check_remove_test_report);
                 }) == 0;
  if (failure != NoFailure) {
    found.problem("the mail command could not be started: " + failing(failure) +
                  " at every logon with an offender");
    return;
  }
  if (ended.ended_at_bound) {
    found.problem("the mail command did not end in the time a logon gives it "
                  "(NOCARRIER_COMMAND_WAIT, 120 s unless set): a logon ends "
                  "it there, and the mail is lost. Find what it waits for");
    return;
  }
  if (ended.exit_status != 0) {
    found.problem("the mail command ended with status " +
                  std::to_string(ended.exit_status) +
                  " (anything it wrote is above): the sysop's report, and the "
                  "warning mail with it, are lost at every logon with an "
                  "offender while talwick ends with status 0. Mend what it "
                  "says; a file or directory of another user that it may "
                  "not write wants chown, not chmod");
    return;
  }
  if (!removed) {
    found.problem("the mail program removed dropcr.per: talwick fails with "
                  "\"File not found\" after each offender's record. A mail "
                  "program must leave the file for talwick to remove");
    return;
  }
  found.ok("the mail command ended with status 0: the test message went to "
           "the sysop; see that a report of " +
           in_quotes(test_name) + " arrived");
}

} // namespace nocarrier::sysop
