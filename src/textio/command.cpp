#include "textio/command.h"

#include "textio/failure.h"

#include <string>

namespace nocarrier {

namespace {

host::Programs *programs_in_use = nullptr;

// The first environment entry that begins with exactly "COMSPEC=", else
// \COMMAND.COM on the current drive.
std::string command_interpreter(host::Dos &d) {
  for (const std::string &entry : d.environment()) {
    if (entry.starts_with("COMSPEC="))
      return entry.substr(8);
  }
  return "\\COMMAND.COM";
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

void run_command(std::string_view command, ReportSite where) {
  host::Dos &d = dos();

  // The command tail: count byte, "/C ", the text, CR; an empty command
  // starts the interpreter without one, to be used interactively.
  if (command.size() > max_command_length)
    raise_failure(5, where);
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

  // No memory to give back: the command runs in a process of its own.
  restore_ctrl_c_checking(); // the command gets Ctrl-C as the run found it
  // No vectors to put back: none were taken over.
  // No cursor to place: output goes through standard output as it stands.
  // No file-control blocks to fill: the interpreter parses its own words.
  host::Status started = programs().execute(interpreter, tail);
  // The display is the command's as much as ours: nothing to check.
  save_ctrl_c_checking(); // as the command left it, and off again
  // No memory to take back.

  if (!started.ok())
    raise_failure(started.error == host::DosError::NotEnoughMemory ? 7 : 5,
                  where);
}

void check_command_interpreter(ReportSite where) {
  host::Dos &d = dos();
  if (!programs().check_program(command_interpreter(d)).ok())
    raise_failure(5, where);
}

} // namespace nocarrier
