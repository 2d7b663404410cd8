// dos-command: the command interpreter that COMSPEC names on a POSIX host,
// which has none of its own.
#pragma once

#include <span>
#include <string>

namespace nocarrier::shell {

// The whole run on the words after the program name: "/C" and one line to
// run, or none to read lines from standard input. The value is the exit
// status.
int run_dos_command(std::span<const std::string> arguments);

} // namespace nocarrier::shell
