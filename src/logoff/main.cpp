#include "logoff/logoff_cleanup.h"
#include "textio/failure.h"

#include <new>

int main() {
  nocarrier::start_run("TALWEND ");
  try {
    nocarrier::run_logoff_cleanup();
  } catch (const std::bad_alloc &) {
    nocarrier::raise_failure(14); // no room for a text value
  }
}
