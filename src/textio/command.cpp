#include "textio/command.h"

#include "host/common/wait_settings.h"
#include "textio/failure.h"

#include <cstdio>
#include <optional>
#include <string>

namespace nocarrier {

namespace {

host::Programs *programs_in_use = nullptr;
bool bad_wait_told = false;

// The value of the first environment entry that begins with exactly the
// name and "=".
std::optional<std::string> environment_value(host::Dos &d,
                                             std::string_view name) {
  for (const std::string &entry : d.environment()) {
    if (entry.size() > name.size() && entry.starts_with(name) &&
        entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

// COMSPEC, else \COMMAND.COM on the current drive.
std::string command_interpreter(host::Dos &d) {
  return environment_value(d, "COMSPEC").value_or("\\COMMAND.COM");
}

constexpr std::chrono::seconds default_command_wait{120};

// How long a command may run: NOCARRIER_COMMAND_WAIT, whole seconds from 1
// to a day, else the default, with a word on standard error the first time
// a value is not one.
std::chrono::seconds command_wait(host::Dos &d) {
  std::optional<std::string> given =
      environment_value(d, "NOCARRIER_COMMAND_WAIT");
  if (!given)
    return default_command_wait;
  if (auto wait = host::wait_setting(*given, std::chrono::seconds(1)))
    return *wait;
  if (!bad_wait_told) {
    bad_wait_told = true;
    std::fprintf(stderr,
                 "NOCARRIER_COMMAND_WAIT=%s is no whole number of seconds "
                 "from 1 to %lld; commands are ended after %lld s\n",
                 given->c_str(),
                 static_cast<long long>(host::longest_wait.count()),
                 static_cast<long long>(default_command_wait.count()));
  }
  return default_command_wait;
}

// A line for the sysop's system log about the command.
void log_command(std::string_view command, const std::string &how) {
  log_event("command \"" + std::string(command) + "\" " + how);
}

} // namespace

host::Programs &programs() {
  if (programs_in_use == nullptr)
    programs_in_use = &host::system_programs();
  return *programs_in_use;
}

host::Programs &use_programs(host::Programs &replacement) {
  host::Programs &replaced = programs();
  programs_in_use = &replacement;
  return replaced;
}

host::CommandEnding run_command(std::string_view command, ReportSite where) {
  host::Dos &d = dos();

  // The command tail: count byte, "/C ", the text, CR; an empty command
  // starts the interpreter without one, to be used interactively.
  if (command.size() > max_command_length) {
    log_command(command, "could not be started: it is longer than " +
                             std::to_string(max_command_length) + " bytes");
    raise_failure(IllegalFunctionCall, where);
  }
  std::string tail;
  if (command.empty()) {
    tail += '\0';
  } else {
    tail += static_cast<char>(3 + command.size());
    tail += "/C ";
    tail += command;
  }
  tail += '\r';

  std::string interpreter = command_interpreter(d);
  std::chrono::seconds wait = command_wait(d);

  // No memory to give back: the command runs in a process of its own.
  restore_ctrl_c_checking(); // the command gets Ctrl-C as the run found it
  // No vectors to put back: none were taken over.
  // No cursor to place: output goes through standard output as it stands.
  // No file-control blocks to fill: the interpreter parses its own words.
  host::Outcome<host::CommandEnding> ran =
      programs().execute(interpreter, tail, wait);
  // The display is the command's as much as ours: nothing to check.
  save_ctrl_c_checking(); // as the command left it, and off again
  // No memory to take back.

  // How the command ended changes nothing of the run; the sysop learns of
  // every one that did not end well.
  if (!ran.ok()) {
    std::string why =
        ran.error == host::DosError::Critical
            ? "critical device error " + std::to_string(ran.critical.code)
            : "DOS error " + std::to_string(static_cast<unsigned>(ran.error));
    log_command(command, "could not be started with the interpreter \"" +
                             interpreter + "\" (" + why + ")");
    raise_failure(ran.error == host::DosError::NotEnoughMemory
                      ? OutOfMemory
                      : IllegalFunctionCall,
                  where);
  }
  if (ran.value.ended_at_bound)
    log_command(command,
                "was ended after " + std::to_string(wait.count()) + " s");
  else if (ran.value.exit_status != 0)
    log_command(command,
                "ended with status " + std::to_string(ran.value.exit_status));
  return ran.value;
}

void check_command_interpreter(ReportSite where) {
  host::Dos &d = dos();
  if (!programs().check_program(command_interpreter(d)).ok())
    raise_failure(IllegalFunctionCall, where);
}

} // namespace nocarrier
