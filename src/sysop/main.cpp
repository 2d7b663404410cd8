// nocarrier: the sysop's program. It sees the BBS directory through the
// same runtime as talwick: drives, names, reading rules and the count.
#include "sysop/check.h"
#include "sysop/ledger_tools.h"
#include "sysop/sysop_run.h"
#include "textio/version.h"

#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::string_view help =
    "Usage: nocarrier COMMAND [ARGUMENT...]\n"
    "The sysop's tool for talwick and talwend, the programs that catch\n"
    "callers who drop carrier.\n"
    "\n"
    "  check [DIR...]          check a BBS node directory (default: the\n"
    "                          current one) for what the next logon needs\n"
    "  tally [--top N] [NAME...]\n"
    "                          show each caller's warning count\n"
    "  forgive NAME            remove a caller's warnings from the ledger\n"
    "\n"
    "  -h, --help              show this help; COMMAND --help for a command\n"
    "  --version               show the version\n"
    "\n"
    "Exit status: 0 fine, 1 a problem found, 2 bad usage.";

} // namespace

int main(int argc, char **argv) {
  using namespace nocarrier::sysop;
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.empty()) {
    complain(help);
    return exit_usage;
  }
  std::string command = arguments.front();
  std::span<const std::string> rest = std::span(arguments).subspan(1);
  if (command == "-h" || command == "--help") {
    say(help);
    return exit_ok;
  }
  if (command == "--version") {
    say("nocarrier " + std::string(nocarrier::version));
    return exit_ok;
  }
  try {
    start_sysop_run();
    if (command == "check")
      return run_check(rest);
    if (command == "tally")
      return run_tally(rest);
    if (command == "forgive")
      return run_forgive(rest);
  } catch (const std::bad_alloc &) {
    complain("nocarrier: out of memory");
    return exit_problem;
  }
  complain("nocarrier: unknown command " + command);
  complain("Try 'nocarrier --help'.");
  return exit_usage;
}
