// Running a command line through the command interpreter.
#pragma once

#include "host/programs.h"
#include "textio/report_site.h"

#include <cstddef>
#include <string_view>

namespace nocarrier {

inline constexpr std::size_t max_command_length = 124;

// The program start that commands go through: the host's, unless another
// (a test's) has been put in its place. use_programs gives the one it
// replaces.
host::Programs &programs();
host::Programs &use_programs(host::Programs &replacement);

// Hands the command text to the interpreter named by COMSPEC (else
// \COMMAND.COM on the current drive) and waits for it to end, at most for
// NOCARRIER_COMMAND_WAIT seconds (120 by default): then it is ended with
// everything it started. What the command does and how it ends changes
// nothing of the run; a command that could not be started, was ended at
// its bound or ended with a status other than 0 is told in the system log.
// How it ended, for a program that tells the sysop.
host::CommandEnding run_command(std::string_view command, ReportSite where);

// Fails as run_command does when the interpreter cannot be started at all:
// missing, a directory, a file that may not be run. Such an interpreter
// fails every run at its first command, so a run asks before it records
// anything that a rerun would record again.
void check_command_interpreter(ReportSite where);

} // namespace nocarrier
