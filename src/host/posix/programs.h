// Starting programs on a POSIX host, on the handles and drives of its DOS
// services.
#pragma once

#include "host/posix/dos.h"
#include "host/programs.h"

#include <string>
#include <vector>

namespace nocarrier::host::posix {

class PosixPrograms final : public Programs {
public:
  explicit PosixPrograms(PosixDos &dos);

  Status execute(std::string_view program,
                 std::string_view command_tail) override;
  Status check_program(std::string_view program) override;
  Outcome<std::string> find_program(std::string_view name) override;
  Outcome<int> run_program(std::string_view name,
                           std::span<const std::string> arguments) override;

private:
  Outcome<std::string> program_path(std::string_view program);
  Outcome<int> spawn_and_wait(const std::string &path,
                              const std::vector<std::string> &arguments);

  PosixDos &dos_;
};

} // namespace nocarrier::host::posix
