#include "logoff/logoff_cleanup.h"

#include "textio/failure.h"
#include "textio/removal.h"

namespace nocarrier {

void run_logoff_cleanup() {
  remove_files("dropcr.chk");
  end_program();
}

} // namespace nocarrier
