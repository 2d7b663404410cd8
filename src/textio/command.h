// Running a command line through the command interpreter.
#pragma once

#include "textio/source_location.h"

#include <cstddef>
#include <string_view>

namespace nocarrier {

inline constexpr std::size_t max_command_length = 124;

// Hands the command text to the interpreter named by COMSPEC (else
// \COMMAND.COM on the current drive) and waits for it to end. What the
// command does and how it ends is not examined.
void run_command(std::string_view command,
                 source_location where = source_location::current());

} // namespace nocarrier
