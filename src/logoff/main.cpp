/*
 * Runs the logoff clean-up as a program of its own. Arguments go to answer_usage_request first;
 * where it gives no status, the run starts, and the last logon's state decides whether the marker
 * is deleted or kept.
 */
#include "logoff/logoff_cleanup.h"
#include "textio/failure.h"
#include "textio/usage.h"

#include <new>

namespace {

constexpr const char *usage = R"(Usage: talwend [--help | --version]
At a normal BBS logoff: deletes the marker dropcr.chk that talwick wrote
at the caller's logon, so that the next logon reports nobody. A caller who
hangs up never reaches it and is reported at the next logon. A marker that
no completed logon wrote (dropcr.sta tells) is kept for the next logon: it
may name callers who dropped carrier and were not reported yet.
The BBS starts it in the node's own working directory.
  -h, --help, /?  show this text and exit
  --version       show the version and exit
Any other argument, such as a node number, is ignored.
Environment:
  NOCARRIER_DRIVES  POSIX: DOS drives, e.g. C=/;D=/srv/bbs (C: is /)
  NOCARRIER_SYSLOG  off: no copy of a report to the system log (syslog,
                    facility user; on Windows the Application event log)
  NOCARRIER_LOG_SOCKET
                    POSIX: the system log's socket (default /dev/log)
Exit status: 0 marker deleted or kept; 255 failed, with a report on
standard output ("File not found": there was no marker).
Check the directory: nocarrier check
)";

} // namespace

int main(int argc, char **argv) {
  // argv + 1 leaves out the program's name: for "talwend --help", argc is 2 and the range holds
  // --help alone.
  if (auto status = nocarrier::answer_usage_request({argv + 1, argv + argc},
                                                    "talwend", usage))
    return *status;
  nocarrier::start_run("TALWEND ");
  try {
    // Does not return: end_program ends the run inside it, so no status follows here.
    nocarrier::run_logoff_cleanup();
  } catch (const std::bad_alloc &) {
    nocarrier::raise_failure(
        nocarrier::OutOfStringSpace, // no room for a text value
        nocarrier::site::talwend_out_of_memory);
  }
}
