// Program start in front of the real one, beside a ScriptedDos: a test can
// put what a command does in place of starting it, and the DOS layer's
// before_each can make a start fail. Commands go through it for as long as
// it lives.
#pragma once

#include "host/programs.h"
#include "support/scripted_dos.h"

#include <functional>

namespace nocarrier::testing {

class ScriptedPrograms final : public host::Programs {
public:
  explicit ScriptedPrograms(ScriptedDos &dos,
                            host::Programs &real = host::system_programs());
  ~ScriptedPrograms() override;

  // What a start does in place of its own work, with the program, the
  // command tail and the wait; it returns how the command ended.
  std::function<host::Outcome<host::CommandEnding>(
      std::string_view, std::string_view, std::chrono::seconds)>
      on_execute;

  host::Outcome<host::CommandEnding>
  execute(std::string_view program, std::string_view command_tail,
          std::chrono::seconds wait) override;
  // Any program can be started where starting is scripted (on_execute).
  host::Status check_program(std::string_view program) override;
  host::Outcome<std::string> find_program(std::string_view name) override;
  host::Outcome<int>
  run_for_interpreter(std::string_view name,
                      std::span<const std::string> arguments) override;

private:
  ScriptedDos &dos_;
  host::Programs &real_;
  host::Programs &replaced_;
};

} // namespace nocarrier::testing
