/*
 * Starts the command interpreter: it answers a request for usage or version, names the source of
 * its log entries and hands the words after the program name to run_dos_command, whose value
 * becomes the exit status.
 */
#include "shell/dos_command.h"
#include "textio/failure.h"
#include "textio/usage.h"

#include <string>
#include <vector>

namespace {

constexpr const char *usage = R"(Usage: dos-command /C LINE
       dos-command        (runs the lines of standard input, until exit)
The command interpreter that talwick runs its commands through on a POSIX
host: set COMSPEC to its absolute path. It knows if [not] exist NAME
COMMAND, del NAME, erase NAME, rem and exit, with DOS names; any other
line starts its first word, found on PATH, with the other words as its
arguments. No line ever reaches a shell.
  -h, --help, /?  show this text and exit
  --version       show the version and exit
Environment:
  PATH              where programs are found
  NOCARRIER_DRIVES  DOS drives, e.g. C=/;D=/srv/bbs (C: is /)
  NOCARRIER_SYSLOG  off: no copy of a message to the system log
  NOCARRIER_LOG_SOCKET
                    the system log's socket (default /dev/log)
Exit status: that of the line's program; 0 after its own commands; 1 after
a message (on standard output).
Check a BBS directory: nocarrier check
)";

} // namespace

int main(int argc, char **argv) {
  // A status comes back only where the request was answered here, and then no line is run.
  if (auto status = nocarrier::answer_usage_request({argv + 1, argv + argc},
                                                    "dos-command", usage))
    return *status;
  // Named before the first line runs, because the interpreter's messages, such as "Bad command or
  // file name", go to the system log too.
  nocarrier::name_log_source("dos-command");
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return nocarrier::shell::run_dos_command(arguments);
}
