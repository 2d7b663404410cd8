// nocarrier: the sysop's program. It sees the BBS directory through the
// same runtime as talwick: drives, names, reading rules and the count.
#include "sysop/subcommand.h"
#include "sysop/sysop_run.h"
#include "textio/usage.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace nocarrier::sysop {

namespace {

// Order here is the order in the help. Pointers, because the objects are defined in other files
// and only their addresses are constant here.
constexpr const Subcommand *subcommands[] = {&check_command, &tally_command,
                                             &forgive_command};

// Help for the command in a column of its own, beside its words or below
// them where they are longer.
std::string usage_line(std::string_view words, std::string_view help) {
  constexpr std::size_t column = 26;
  std::string indent(column, ' ');
  std::string line = "  " + std::string(words);
  // At least two blanks separate words and help. "--version" makes a line of 11 characters and
  // gets 15 blanks; "tally [--top N] [NAME...]" makes 27, so its help starts on the next line, at
  // column 26.
  line += line.size() + 1 < column ? std::string(column - line.size(), ' ')
                                   : "\n" + indent;
  for (char c : help)
    line += c == '\n' ? "\n" + indent : std::string(1, c);
  return line + "\n";
}

std::string program_usage() {
  std::string usage = "Usage: nocarrier COMMAND [ARGUMENT...]\n"
                      "The sysop's tool for talwick and talwend, the "
                      "programs that catch\ncallers who drop carrier.\n\n";
  for (const Subcommand *command : subcommands)
    usage += usage_line(std::string(command->name) + " " +
                            std::string(command->synopsis),
                        command->summary);
  usage += "\n" +
           usage_line("-h, --help, /?",
                      "show this help; COMMAND --help for a command") +
           usage_line("--version", "show the version") +
           "\nExit status: 0 fine, 1 a problem found, 2 bad usage.\n";
  return usage;
}

int run(std::span<char *const> words) {
  std::string usage = program_usage();
  if (auto status = answer_usage_request(words, "nocarrier", usage))
    return *status;
  if (words.empty()) {
    // The text ends with a line end and complain adds one; without this an empty line would
    // follow.
    usage.pop_back();
    complain(usage);
    return exit_usage;
  }
  std::string_view name = words.front();
  const auto *found = std::find_if(
      std::begin(subcommands), std::end(subcommands),
      [&](const Subcommand *command) { return command->name == name; });
  if (found == std::end(subcommands)) {
    complain("nocarrier: unknown command " + std::string(name));
    complain("Try 'nocarrier --help'.");
    return exit_usage;
  }
  const Subcommand &command = **found;
  std::span<char *const> rest = words.subspan(1);
  // A request for help anywhere after the command name wins, even among bad arguments. The span
  // passed on starts at that word, and the result is dereferenced unchecked: answer_usage_request
  // must answer whatever asks_for_usage accepts.
  auto help = std::find_if(rest.begin(), rest.end(),
                           [](const char *w) { return asks_for_usage(w); });
  if (help != rest.end())
    return *answer_usage_request(rest.subspan(help - rest.begin()),
                                 "nocarrier " + std::string(command.name),
                                 command.usage);
  std::vector<std::string> arguments(rest.begin(), rest.end());
  // Has to come before the command runs: it installs the DOS layer whose terminate throws back to
  // attempt. Without it dos() falls back to the host's own services, and a failure in a step would
  // end the process.
  start_sysop_run();
  return command.run(arguments);
}

} // namespace
} // namespace nocarrier::sysop

int main(int argc, char **argv) {
  try {
    // With argc 0 there is no program name to skip, and the span is empty.
    return nocarrier::sysop::run({argv + (argc > 0 ? 1 : 0), argv + argc});
  } catch (const std::bad_alloc &) {
    // attempt catches only StepsEnded, so a bad_alloc that leaves a command's steps arrives here.
    nocarrier::sysop::complain("nocarrier: out of memory");
    return nocarrier::sysop::exit_problem;
  }
}
