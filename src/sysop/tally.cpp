// nocarrier tally: each caller's warnings, as talwick counts them.
#include "node/ledger.h"
#include "sysop/ledger_tools.h"
#include "sysop/subcommand.h"
#include "sysop/sysop_run.h"
#include "sysop/terminal_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace nocarrier::sysop {

namespace {

constexpr std::string_view usage =
    "Usage: nocarrier tally [--top N] [NAME...]\n"
    "Shows each caller in warning.lst, the ledger of the current directory,\n"
    "with the count talwick reported at the caller's last warning: highest\n"
    "first, then by name. Given names (any case), shows just those.\n"
    "\n"
    "  --top N     show only the first N lines\n"
    "  -h, --help  show this help\n"
    "\n"
    "A line of the ledger is one warning for the name it holds; a line that\n"
    "holds several names counts for none of them.\n"
    "Exit status: 0 shown, 1 the ledger cannot be read, 2 bad usage.\n";

using Counts = std::map<std::string, std::int16_t, std::less<>>;

// Every name the ledger counts for, with its count.
Counts tally_ledger() {
  Counts counts;
  // May end by a failure instead of returning; run_tally therefore calls this function inside
  // attempt.
  read_whole_ledger([&](std::optional<std::string_view> record, std::uint64_t) {
    std::optional<std::string_view> name = record_name(record);
    // An empty line names nobody: talwick never handles an empty name.
    if (!name || name->empty())
      return;
    // The map's transparent comparison looks up the view as it is; a string is built only for a
    // name's first record.
    auto found = counts.find(*name);
    if (found == counts.end())
      found = counts.emplace(std::string(*name), 0).first;
    // Changes the count in the map through the reference. Counting goes through add_warning, not
    // ++, so that its rule for the 16-bit count holds here too.
    add_warning(found->second);
  });
  return counts;
}

// All arguments are checked before the ledger is touched, so bad usage gives 2 whatever state the
// ledger is in.
int run_tally(std::span<const std::string> arguments) {
  // Stands for no limit: the cut below takes the smaller of this and the number of lines.
  std::size_t top = SIZE_MAX;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    if (argument == "--top") {
      // Steps on to the value, so the loop does not take it for a name.
      if (++i == arguments.size())
        return usage_error(tally_command, "--top needs a number");
      const std::string &value = arguments[i];
      auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), top);
      // The whole word must be the number: "5x" stops at the x, "-1" does not parse as unsigned,
      // and a number too large gives an error. Where --top is repeated, the last one counts.
      if (error != std::errc{} || end != value.data() + value.size() ||
          top == 0)
        return usage_error(tally_command,
                           "--top needs a number from 1: " + value);
    } else if (is_option(argument)) {
      return usage_error(tally_command, "unknown option " + argument);
    } else {
      names.push_back(recorded_name(argument));
    }
  }

  Counts counts;
  // No ledger is no problem: the tally is empty, names asked for show 0, and the status is 0. A
  // ledger that is there but cannot be read gives 1, with no lines shown.
  if (file_exists(ledger)) {
    if (FailureNumber failure = attempt([&] { counts = tally_ledger(); }))
      return unreadable("tally", failure);
  }
  std::vector<std::pair<std::string, std::int16_t>> lines;
  if (names.empty()) {
    lines.assign(counts.begin(), counts.end());
  } else {
    // Names that come to the same recorded form are shown once. unique needs the sorted order, and
    // the stable sort below relies on it for names with equal counts.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (std::string &name : names) {
      auto found = counts.find(name);
      // The name is moved out only after the lookup has used it.
      lines.emplace_back(std::move(name),
                         found != counts.end() ? found->second : 0);
    }
  }
  // Highest first, then by name; the names are in order already.
  std::stable_sort(
      lines.begin(), lines.end(),
      [](const auto &a, const auto &b) { return a.second > b.second; });
  // Cut after sorting, so that the highest counts are the ones kept.
  lines.resize(std::min(lines.size(), top));
  for (const auto &[name, count] : lines) {
    std::string number = std::to_string(count);
    // Six columns hold the widest 16-bit count, -32768; a count of 7 gets five blanks before it.
    say(std::string(number.size() < 6 ? 6 - number.size() : 0, ' ') + number +
        "  " + terminal_text(name));
  }
  return exit_ok;
}

} // namespace

const Subcommand tally_command{"tally", "[--top N] [NAME...]",
                               "show each caller's warning count", usage,
                               run_tally};

} // namespace nocarrier::sysop
