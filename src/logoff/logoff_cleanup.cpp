#include "logoff/logoff_cleanup.h"

#include "textio/failure.h"
#include "textio/removal.h"

namespace nocarrier {

void run_logoff_cleanup() {
  // A new marker that a logon left beside when it was killed names the
  // caller who logs off now; there is none as a rule.
  remove_matching_files(
      make_full_path("dropcr.new", site::name_new_marker_at_logoff));
  remove_files("dropcr.chk", site::remove_marker_at_logoff);
  end_program(site::end_logoff);
}

} // namespace nocarrier
