// Starting programs on a POSIX host, on the handles and drives of its DOS
// services.
#pragma once

#include "host/posix/dos.h"
#include "host/programs.h"

#include <optional>
#include <string>
#include <vector>

namespace nocarrier::host::posix {

class PosixPrograms final : public Programs {
public:
  explicit PosixPrograms(PosixDos &dos);

  Outcome<CommandEnding> execute(std::string_view program,
                                 std::string_view command_tail,
                                 std::chrono::seconds wait) override;
  Status check_program(std::string_view program) override;
  Outcome<std::string> find_program(std::string_view name) override;
  Outcome<int>
  run_for_interpreter(std::string_view name,
                      std::span<const std::string> arguments) override;

private:
  Outcome<std::string> program_path(std::string_view program);
  // Without a bound, the program runs in this program's process group.
  Outcome<CommandEnding>
  spawn_and_wait(const std::string &path,
                 const std::vector<std::string> &arguments,
                 std::optional<std::chrono::seconds> bound);

  PosixDos &dos_;
};

} // namespace nocarrier::host::posix
