#include "logoff/logoff_cleanup.h"

#include "textio/failure.h"
#include "textio/removal.h"

namespace nocarrier {

void run_logoff_cleanup() {
  // A new marker that a logon left beside when it was killed names the
  // caller who logs off now; there is none as a rule.
  remove_matching_files(make_full_path("dropcr.new"));
  remove_files("dropcr.chk");
  end_program();
}

} // namespace nocarrier
