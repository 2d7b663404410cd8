/*
 * Brings a typed name to the form ledger names are matched in, and turns a failed ledger read into
 * one message and exit status 1.
 */
#include "sysop/ledger_tools.h"

#include "node/caller.h"
#include "node/ledger.h"
#include "sysop/sysop_run.h"
#include "sysop/terminal_text.h"

namespace nocarrier::sysop {

std::string recorded_name(const std::string &typed) {
  // The terminal's characters become stored bytes first, so that normalise_name works on those.
  return normalise_name(stored_text(typed));
}

int unreadable(std::string_view command, FailureNumber failure) {
  complain("nocarrier " + std::string(command) + ": " + std::string(ledger) +
           ": " + std::string(failure_text(failure)) +
           " (a logon with an offender fails the same way)");
  return exit_problem;
}

} // namespace nocarrier::sysop
