/*
 * Words bad usage as two lines on standard error, and tells options from names; a lone "-" and an
 * empty argument are no options.
 */
#include "sysop/subcommand.h"

#include "sysop/sysop_run.h"

namespace nocarrier::sysop {

int usage_error(const Subcommand &command, std::string_view problem) {
  std::string name = "nocarrier " + std::string(command.name);
  complain(name + ": " + std::string(problem));
  complain("Try '" + name + " --help'.");
  return exit_usage;
}

bool is_option(std::string_view argument) {
  return argument.starts_with("-") && argument != "-";
}

} // namespace nocarrier::sysop
