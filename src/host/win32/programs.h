// Starting programs on a Win32 host, on the handles of its DOS services.
#pragma once

#include "host/programs.h"
#include "host/win32/dos.h"

#include <windows.h>

namespace nocarrier::host::win32 {

class Win32Programs final : public Programs {
public:
  explicit Win32Programs(Win32Dos &dos);

  Outcome<CommandEnding> execute(std::string_view program,
                                 std::string_view command_tail,
                                 std::chrono::seconds wait) override;
  Status check_program(std::string_view program) override;
  Outcome<std::string> find_program(std::string_view name) override;
  Outcome<int>
  run_for_interpreter(std::string_view name,
                      std::span<const std::string> arguments) override;

private:
  Win32Dos &dos_;
};

} // namespace nocarrier::host::win32
