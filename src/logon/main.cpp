/*
 * Runs the logon check as a program of its own. Unless the arguments ask for usage, it starts a
 * run in which the offenders in the old marker are handled before a new marker names the present
 * caller. Running out of memory in the check is turned into a reported failure.
 */
#include "logon/logon_check.h"
#include "textio/failure.h"
#include "textio/usage.h"

#include <new>

namespace {

// The file names are spelled out again here: dropcr.chk also stands in a command of
// run_logon_check and warning.lst in the ledger constant, so a new name must be changed in each
// place.
constexpr const char *usage = R"(Usage: talwick [--help | --version]
At a BBS logon: reports every caller still named in the marker dropcr.chk
(the last call ended without a logoff): adds a warning to the ledger
warning.lst and mails the sysop a report and the offender dropcr.wrn.
Then writes the caller on line 10 of DOOR.SYS into a fresh marker.
The BBS starts it after writing DOOR.SYS, in the node's own working
directory (qevcfg.bbs: line 2 names the directory of DOOR.SYS).
  -h, --help, /?  show this text and exit
  --version       show the version and exit
Any other argument, such as a node number, is ignored.
Environment:
  COMSPEC           the command interpreter, an absolute path
                    (dos-command on POSIX, cmd.exe on Windows)
  PATH              where the interpreter finds slmail
  NOCARRIER_DRIVES  POSIX: DOS drives, e.g. C=/;D=/srv/bbs (C: is /)
  NOCARRIER_HOLD_WAIT
                    seconds a run waits for another run's hold of the
                    ledger or the node, 0 to 86400 (default 60)
  NOCARRIER_SYSLOG  off: no copy of a report to the system log (syslog,
                    facility user; on Windows the Application event log)
  NOCARRIER_LOG_SOCKET
                    POSIX: the system log's socket (default /dev/log)
  NOCARRIER_COMMAND_WAIT
                    seconds a command may run, 1 to 86400 (default
                    120); then it is ended with all it started
Exit status: 0 done; 255 failed, with a report on standard output.
Before the first call, check the directory: nocarrier check
)";

} // namespace

int main(int argc, char **argv) {
  if (auto status = nocarrier::answer_usage_request({argv + 1, argv + argc},
                                                    "talwick", usage))
    return *status;
  nocarrier::start_run("TALWICK ");
  try {
    // Does not return: end_program ends the run once the new marker is in place.
    nocarrier::run_logon_check();
  } catch (const std::bad_alloc &) {
    // Uncaught, the exception would end the process through std::terminate, without this report
    // and its own site.
    nocarrier::raise_failure(
        nocarrier::OutOfStringSpace, // no room for a text value
        nocarrier::site::talwick_out_of_memory);
  }
}
