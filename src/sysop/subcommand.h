// The commands of nocarrier, one file each: what the list of commands shows
// of a command, its usage, and what runs it. A new command is a new file
// and a line in the table of main.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace nocarrier::sysop {

struct Subcommand {
  std::string_view name;
  std::string_view synopsis; // its words after the name
  std::string_view summary;  // one line for the list of commands
  std::string_view usage;    // COMMAND --help, each line ended
  // The arguments after the name; --help among them is answered before.
  int (*run)(std::span<const std::string> arguments);
};

extern const Subcommand check_command;
extern const Subcommand tally_command;
extern const Subcommand forgive_command;

// Bad usage: the problem and where to read more on standard error; the
// exit status for it.
int usage_error(const Subcommand &command, std::string_view problem);

// Whether the argument is an option (a word that begins with "-", but "-").
bool is_option(std::string_view argument);

} // namespace nocarrier::sysop
