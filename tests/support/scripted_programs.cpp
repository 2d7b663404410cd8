#include "support/scripted_programs.h"

#include "textio/command.h"

namespace nocarrier::testing {

using namespace host;

ScriptedPrograms::ScriptedPrograms(ScriptedDos &dos, Programs &real)
    : dos_(dos), real_(real), replaced_(use_programs(*this)) {}

ScriptedPrograms::~ScriptedPrograms() {
  use_programs(replaced_);
}

Status ScriptedPrograms::execute(std::string_view program,
                                 std::string_view command_tail) {
  if (auto fault = dos_.fault_for({Operation::Execute, program}))
    return fault->status;
  return dos_.made(on_execute ? on_execute(program, command_tail)
                              : real_.execute(program, command_tail));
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
ScriptedPrograms::run_program(std::string_view name,
                              std::span<const std::string> arguments) {
  return real_.run_program(name, arguments);
}

} // namespace nocarrier::testing
