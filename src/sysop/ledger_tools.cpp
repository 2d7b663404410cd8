#include "sysop/ledger_tools.h"

#include "logon/caller.h"
#include "logon/ledger.h"
#include "sysop/sysop_run.h"
#include "sysop/terminal_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

namespace nocarrier::sysop {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view tally_help =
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
    "Exit status: 0 shown, 1 the ledger cannot be read, 2 bad usage.";

constexpr std::string_view forgive_help =
    "Usage: nocarrier forgive NAME\n"
    "Removes every warning of NAME (any case) from warning.lst, the ledger of\n"
    "the current directory, and says how many. The ledger is rewritten into\n"
    "a new file beside it and renamed over it: it is never half written, and\n"
    "every other byte stays as it was. It holds the ledger as a logon does,\n"
    "so it may run at any time.\n"
    "\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 done (also when there was nothing to remove), 1 the\n"
    "ledger cannot be read or replaced, 2 bad usage.";

using Counts = std::map<std::string, std::int16_t, std::less<>>;

bool is_help(const std::string &argument) {
  return argument == "-h" || argument == "--help";
}

int usage_error(std::string_view command, std::string_view problem) {
  complain("nocarrier " + std::string(command) + ": " + std::string(problem));
  complain("Try 'nocarrier " + std::string(command) + " --help'.");
  return exit_usage;
}

// A name as the sysop typed it, as talwick would have recorded it.
std::string recorded_name(const std::string &typed) {
  return normalise_name(stored_text(typed));
}

int unreadable(std::string_view command, FailureNumber failure) {
  complain("nocarrier " + std::string(command) + ": " + std::string(ledger) +
           ": " + std::string(failure_text(failure)) +
           " (a logon with an offender fails the same way)");
  return exit_problem;
}

// Every name the ledger counts for, with its count.
Counts tally_ledger() {
  Counts counts;
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Input, file_number, ledger, site::tally_open_ledger);
  read_ledger(file_number, [&](std::optional<std::string_view> record) {
    std::optional<std::string_view> name = record_name(record);
    // An empty line names nobody: talwick never handles an empty name.
    if (!name || name->empty())
      return;
    auto found = counts.find(*name);
    if (found == counts.end())
      found = counts.emplace(std::string(*name), 0).first;
    add_warning(found->second);
  });
  close_text_file({file_number}, site::tally_close_ledger);
  return counts;
}

// Removed, and said, while the ledger is held.
void remove_left_over_new_file() {
  std::error_code error;
  if (std::optional<fs::path> left = left_over_ledger();
      left && fs::remove(*left, error))
    say("removed " + left->string() + ", left by a forgive that was cut short");
}

} // namespace

std::optional<std::filesystem::path> left_over_ledger() {
  std::error_code error;
  fs::path real = fs::canonical(fs::path(ledger), error);
  if (error)
    return std::nullopt;
  fs::path left = real.string() + ".new";
  if (!fs::is_regular_file(fs::symlink_status(left, error)))
    return std::nullopt;
  return left;
}

int run_tally(std::span<const std::string> arguments) {
  std::size_t top = SIZE_MAX;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    if (is_help(argument)) {
      say(tally_help);
      return exit_ok;
    }
    if (argument == "--top") {
      if (++i == arguments.size())
        return usage_error("tally", "--top needs a number");
      const std::string &value = arguments[i];
      auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), top);
      if (error != std::errc{} || end != value.data() + value.size() ||
          top == 0)
        return usage_error("tally", "--top needs a number from 1: " + value);
    } else if (argument.starts_with("-") && argument != "-") {
      return usage_error("tally", "unknown option " + argument);
    } else {
      names.push_back(recorded_name(argument));
    }
  }

  Counts counts;
  if (file_exists(ledger)) {
    if (FailureNumber failure = attempt([&] { counts = tally_ledger(); }))
      return unreadable("tally", failure);
  }
  std::vector<std::pair<std::string, std::int16_t>> lines;
  if (names.empty()) {
    lines.assign(counts.begin(), counts.end());
  } else {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (std::string &name : names) {
      auto found = counts.find(name);
      lines.emplace_back(std::move(name),
                         found != counts.end() ? found->second : 0);
    }
  }
  // Highest first, then by name; the names are in order already.
  std::stable_sort(
      lines.begin(), lines.end(),
      [](const auto &a, const auto &b) { return a.second > b.second; });
  lines.resize(std::min(lines.size(), top));
  for (const auto &[name, count] : lines) {
    std::string number = std::to_string(count);
    say(std::string(number.size() < 6 ? 6 - number.size() : 0, ' ') + number +
        "  " + terminal_text(name));
  }
  return exit_ok;
}

int run_forgive(std::span<const std::string> arguments) {
  std::vector<std::string> names;
  for (const std::string &argument : arguments) {
    if (is_help(argument)) {
      say(forgive_help);
      return exit_ok;
    }
    if (argument.starts_with("-") && argument != "-")
      return usage_error("forgive", "unknown option " + argument);
    names.push_back(argument);
  }
  if (names.size() != 1)
    return usage_error("forgive", "give one NAME (quote a name with blanks)");
  std::string name = recorded_name(names.front());
  if (name.empty())
    return usage_error("forgive", "the name is empty");
  std::string shown = terminal_text(name);

  if (!file_exists(ledger)) {
    say("0 warnings of " + shown + " removed: there is no " +
        std::string(ledger) + " here");
    return exit_ok;
  }
  // No logon comes between the reading and the replacing, and none loses
  // its record to the new file.
  std::string path = convert_name(ledger).path.text;
  if (!dos().hold(path).ok()) {
    complain("nocarrier forgive: " + std::string(ledger) +
             " is kept by a logon under way, longer than the wait for it: "
             "nothing removed. Try again.");
    return exit_problem;
  }
  for (const std::string &file : dos().unheld_files())
    complain("nocarrier forgive: warning: " + file +
             ": its file system takes no locks: a logon on another node in "
             "the meantime can lose its record");
  if (write_refusal(ledger) == host::DosError::AccessDenied) {
    complain("nocarrier forgive: " + std::string(ledger) +
             " is read-only (or no file): nothing removed. Make it writable "
             "first; talwick cannot append to it either.");
    return exit_problem;
  }
  remove_left_over_new_file();

  // The bytes of each record that counts for the name, from its first byte
  // to the first byte of the next.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> records;
  FailureNumber failure = attempt([&] {
    int file_number = next_free_file_number();
    open_text_file(OpenMode::Input, file_number, ledger,
                   site::forgive_open_ledger);
    std::uint64_t start = 0;
    read_ledger(file_number, [&](std::optional<std::string_view> record) {
      std::uint64_t end = read_offset(file_number, site::forgive_read_offset);
      if (counts_for(record, name))
        records.emplace_back(start, end);
      start = end;
    });
    close_text_file({file_number}, site::forgive_close_ledger);
  });
  if (failure != 0)
    return unreadable("forgive", failure);

  std::string old_bytes;
  if (!read_whole_file(ledger, old_bytes)) {
    complain("nocarrier forgive: " + std::string(ledger) +
             " cannot be read: nothing removed");
    return exit_problem;
  }
  std::string new_bytes;
  new_bytes.reserve(old_bytes.size());
  std::uint64_t kept_from = 0;
  for (auto [start, end] : records) {
    new_bytes.append(old_bytes, kept_from, start - kept_from);
    kept_from = end;
  }
  new_bytes.append(old_bytes, kept_from);

  if (!records.empty()) {
    auto bytes =
        std::span(reinterpret_cast<const std::uint8_t *>(new_bytes.data()),
                  new_bytes.size());
    host::Status replaced = dos().replace_file(path, bytes);
    if (replaced.error == host::DosError::InvalidFunction) {
      complain("nocarrier forgive: " + std::string(ledger) +
               " has further hard links (a shared ledger), which a new file "
               "would part from it: nothing removed. Share the ledger "
               "through symbolic links instead (ln -s on POSIX, mklink "
               "without /H on Windows), or forgive by hand: delete the "
               "caller's lines with an editor that keeps the file's CR LF "
               "line ends, while no node is on line");
      return exit_problem;
    }
    if (replaced.error == host::DosError::DiskFull) {
      complain("nocarrier forgive: the disk is too full for a new " +
               std::string(ledger) + ": nothing removed. Make room first.");
      return exit_problem;
    }
    if (!replaced.ok()) {
      complain("nocarrier forgive: " + std::string(ledger) +
               " could not be replaced: nothing removed");
      return exit_problem;
    }
  }
  say(std::to_string(records.size()) +
      (records.size() == 1 ? " warning of " : " warnings of ") + shown +
      " removed from " + std::string(ledger));
  return exit_ok;
}

} // namespace nocarrier::sysop
