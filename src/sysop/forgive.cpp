// nocarrier forgive: a caller's warnings taken out of the ledger.
#include "node/ledger.h"
#include "sysop/ledger_tools.h"
#include "sysop/subcommand.h"
#include "sysop/sysop_run.h"
#include "sysop/terminal_text.h"
#include "textio/names.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace nocarrier::sysop {

namespace {

// run_forgive keeps what this text promises: the hold comes before the reading, the new bytes go
// through replace_file, and the kept ranges are copied unchanged. Change the two together.
constexpr std::string_view usage =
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
    "ledger cannot be read or replaced, 2 bad usage.\n";

// Removed, and said, while the ledger is held.
void remove_left_over_new_file(const std::string &path) {
  // Tells of the removal only if it succeeded; otherwise it is silent and the forgiving goes on.
  host::Outcome<std::string> left = dos().left_over_replacement(path);
  if (left.ok() && dos().remove_left_over_replacement(path).ok())
    say("removed " + left.value + ", left by a forgive that was cut short");
}

int run_forgive(std::span<const std::string> arguments) {
  std::vector<std::string> names;
  for (const std::string &argument : arguments) {
    if (is_option(argument))
      return usage_error(forgive_command, "unknown option " + argument);
    names.push_back(argument);
  }
  // A name typed without quotes, such as JOHN DOE, arrives as two arguments and is refused here
  // rather than taken for JOHN.
  if (names.size() != 1)
    return usage_error(forgive_command,
                       "give one NAME (quote a name with blanks)");
  // Emptiness is judged after recorded_name, on the form that is matched against the ledger, not
  // on the argument as typed.
  std::string name = recorded_name(names.front());
  if (name.empty())
    return usage_error(forgive_command, "the name is empty");
  std::string shown = terminal_text(name);

  // No ledger means nothing to forgive, which counts as success; this is settled before any hold
  // is asked for.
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
  // A warning alone: the work goes on and the exit status does not change.
  for (const std::string &file : dos().unheld_files())
    complain("nocarrier forgive: warning: " + file +
             ": its file system takes no locks: a logon on another node in "
             "the meantime can lose its record");
  // On POSIX a rename needs leave of the directory, not of the file it replaces, so a read-only
  // ledger has to be looked for explicitly.
  if (write_refusal(ledger) == host::DosError::AccessDenied) {
    complain("nocarrier forgive: " + std::string(ledger) +
             " is read-only (or no file): nothing removed. Make it writable "
             "first; talwick cannot append to it either.");
    return exit_problem;
  }
  // Must stay below the hold: without it, the new file found here could belong to another forgive
  // still at work.
  remove_left_over_new_file(path);

  // The bytes of each record that counts for the name, from its first byte
  // to the first byte of the next.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> records;
  FailureNumber failure = attempt([&] {
    std::uint64_t start = 0;
    read_whole_ledger(
        [&](std::optional<std::string_view> record, std::uint64_t end) {
          if (counts_for(record, name))
            records.emplace_back(start, end);
          // Moves on for records that do not count as well, or their bytes would fall into the
          // next match. With ends at 40, 75 and 110 and only the second matching, the range stored
          // is 40 to 75.
          start = end;
        });
  });
  if (failure != NoFailure)
    return unreadable("forgive", failure);

  std::string old_bytes;
  // Read a second time as raw bytes, because the ranges are offsets into the file and what is kept
  // must be copied byte for byte. The hold spans both readings, so that the offsets still fit.
  if (!read_whole_file(ledger, old_bytes)) {
    complain("nocarrier forgive: " + std::string(ledger) +
             " cannot be read: nothing removed");
    return exit_problem;
  }
  std::string new_bytes;
  new_bytes.reserve(old_bytes.size());
  std::uint64_t kept_from = 0;
  // Copies the gap before each range and skips the range itself. For 110 bytes and the range 40 to
  // 75, bytes 0 to 39 are copied here and 75 to 109 after the loop. The ranges ascend without
  // overlap, as each start is an earlier end; two that touch give a gap of length 0.
  for (auto [start, end] : records) {
    new_bytes.append(old_bytes, kept_from, start - kept_from);
    kept_from = end;
  }
  new_bytes.append(old_bytes, kept_from);

  // With no match the ledger is left alone, and the closing line reports 0 warnings with exit_ok.
  if (!records.empty()) {
    auto bytes =
        std::span(reinterpret_cast<const std::uint8_t *>(new_bytes.data()),
                  new_bytes.size());
    host::Status replaced = dos().replace_file(path, bytes);
    // The two errors with a remedy of their own are tested before the general !ok(), which would
    // otherwise take them in.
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

} // namespace

// run_forgive names this object in its usage errors, above the definition, so an included header
// has to declare it.
const Subcommand forgive_command{"forgive", "NAME",
                                 "remove a caller's warnings from the ledger",
                                 usage, run_forgive};

} // namespace nocarrier::sysop
