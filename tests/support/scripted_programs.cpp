/*
 * Puts itself in the place of the current Programs while it lives, and takes faults for starts and
 * checks from the ScriptedDos, whose extended_error then tells of their failures too.
 */
#include "support/scripted_programs.h"

#include "host/common/error_table.h"
#include "textio/command.h"

namespace nocarrier::testing {

using namespace host;

// use_programs hands back the Programs it replaces. replaced_ is the last member, so dos_ and
// real_ are bound before this object is installed.
ScriptedPrograms::ScriptedPrograms(ScriptedDos &dos, Programs &real)
    : dos_(dos), real_(real), replaced_(use_programs(*this)) {}

ScriptedPrograms::~ScriptedPrograms() {
  // Nested objects must go in reverse order, or an outer one's predecessor is put back too early.
  use_programs(replaced_);
}

Outcome<CommandEnding> ScriptedPrograms::execute(std::string_view program,
                                                 std::string_view command_tail,
                                                 std::chrono::seconds wait) {
  if (auto fault = dos_.fault_for({Operation::Execute, program})) {
    Outcome<CommandEnding> faulted = failure<CommandEnding>(fault->status);
    // Set whatever the status, so that a success fault can report a command that ended as the test
    // says.
    faulted.value = fault->ending;
    return faulted;
  }
  return dos_.made(on_execute ? on_execute(program, command_tail, wait)
                              : real_.execute(program, command_tail, wait));
}
Status ScriptedPrograms::check_program(std::string_view program) {
  if (auto fault = dos_.fault_for({Operation::CheckProgram, program}))
    return fault->status;
  if (on_execute)
    return {};
  return dos_.made(real_.check_program(program));
}
Outcome<std::string> ScriptedPrograms::find_program(std::string_view name) {
  return real_.find_program(name);
}

Outcome<int>
ScriptedPrograms::run_for_interpreter(std::string_view name,
                                      std::span<const std::string> arguments) {
  return real_.run_for_interpreter(name, arguments);
}

} // namespace nocarrier::testing
