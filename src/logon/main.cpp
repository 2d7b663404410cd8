#include "logon/logon_check.h"
#include "textio/failure.h"

#include <new>

int main() {
  nocarrier::start_run("TALWICK ");
  try {
    nocarrier::run_logon_check();
  } catch (const std::bad_alloc &) {
    nocarrier::raise_failure(14); // no room for a text value
  }
}
