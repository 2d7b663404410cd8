#include "logoff/logoff_cleanup.h"

#include "node/logon_state.h"
#include "node/node_files.h"
#include "textio/failure.h"
#include "textio/removal.h"

namespace nocarrier {

void run_logoff_cleanup() {
  LogonState last = read_logon_state();
  bool done = last.end == LogonState::End::Done;
  // A new marker that a logon left beside when it was killed names the
  // caller who logs off now; there is none as a rule.
  if (done)
    remove_matching_files(
        make_full_path(new_marker, site::name_new_marker_at_logoff));
  end_marker(done);
  // The caller that a failed logon tracked there is the one who logs off.
  if (last.end != LogonState::End::Unknown)
    remove_logon_state(site::remove_logon_state_at_logoff);
  if (!done)
    log_event("dropcr.chk kept: the last logon here did not complete, so it "
              "may name callers who dropped carrier; the next logon reports "
              "them");
  end_program(site::end_logoff);
}

void end_marker(bool remove) {
  // One site for the step, as when the logoff always deleted: the README
  // gives its address for a missing marker.
  constexpr ReportSite where = site::remove_marker_at_logoff;
  FullPath path = make_full_path(marker, where);
  if (FailureNumber failure =
          remove ? remove_matching_files(path) : find_matching_file(path))
    raise_failure(failure, where);
}

} // namespace nocarrier
