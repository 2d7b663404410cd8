#include "host/win32/programs.h"

#include "host/common/command_tail.h"
#include "host/win32/wide_text.h"

namespace nocarrier::host::win32 {

Win32Programs::Win32Programs(Win32Dos &dos) : dos_(dos) {}

HANDLE Win32Programs::commands_job() {
  if (commands_job_ == nullptr) {
    commands_job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(commands_job_, JobObjectExtendedLimitInformation,
                            &limits, sizeof limits);
  }
  return commands_job_;
}

Status Win32Programs::execute(std::string_view program,
                              std::string_view command_tail) {
  if (program.empty()) {
    return dos_.failed(DosError::FileNotFound);
  }
  // The program by its path alone, as DOS starts it: no search path and
  // no extension added. It sees its own name first, as every Windows
  // program expects, then the tail's text exactly as DOS hands it over.
  std::wstring application = to_wide(program);
  std::wstring line = L"\"" + application + L"\"";
  std::string_view text = command_tail_text(command_tail);
  if (!text.empty()) {
    line += L" " + to_wide(text);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &started)) {
    return dos_.failed(GetLastError(), CallKind::Other, DeviceClass::Disk);
  }
  // In the job before it runs, so that neither the command nor what it
  // starts outlives this program, and none of them deletes a file after
  // a run that was killed.
  AssignProcessToJobObject(commands_job(), started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  CloseHandle(started.hProcess);
  return {};
}

Status Win32Programs::check_program(std::string_view program) {
  if (program.empty()) {
    return dos_.failed(DosError::FileNotFound);
  }
  return dos_.check_attributes(to_wide(program), false, CallKind::Other);
}

// Only dos-command starts programs this way, and Windows has a command
// interpreter of its own, so dos-command is not built here.
Outcome<int> Win32Programs::run_program(std::string_view,
                                        std::span<const std::string>) {
  return failure<int>(dos_.failed(DosError::InvalidFunction));
}

} // namespace nocarrier::host::win32

namespace nocarrier::host {

Programs &system_programs() {
  // The DOS services of this host are always the Win32 ones.
  static win32::Win32Programs programs(
      static_cast<win32::Win32Dos &>(system_dos()));
  return programs;
}

} // namespace nocarrier::host
