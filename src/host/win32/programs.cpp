#include "host/win32/programs.h"

#include "host/common/command_tail.h"
#include "host/win32/wide_text.h"

namespace nocarrier::host::win32 {

namespace {

// A job for one command: its bound ends the command with all it started,
// and Windows ends them all when this program ends, which closes the job's
// only handle. The handle stays open until then, so that what a command
// leaves running when it ends lives as long as the run, as it always has.
HANDLE command_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                            sizeof limits);
  }
  return job;
}

// The status a command ended at the bound is given.
constexpr UINT ended_at_bound_status = 1;

} // namespace

Win32Programs::Win32Programs(Win32Dos &dos) : dos_(dos) {}

Outcome<CommandEnding> Win32Programs::execute(std::string_view program,
                                              std::string_view command_tail,
                                              std::chrono::seconds wait) {
  if (program.empty()) {
    return failure<CommandEnding>(dos_.failed(DosError::FileNotFound));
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
    return failure<CommandEnding>(
        dos_.failed(GetLastError(), CallKind::Other, DeviceClass::Disk));
  }
  // In its job before it runs, so that neither the command nor what it
  // starts outlives its bound or this program, and none of them deletes a
  // file after a run that was killed.
  HANDLE job = command_job();
  AssignProcessToJobObject(job, started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  Outcome<CommandEnding> result;
  auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  if (WaitForSingleObject(started.hProcess, static_cast<DWORD>(milliseconds)) ==
      WAIT_TIMEOUT) {
    result.value.ended_at_bound = true;
    if (!TerminateJobObject(job, ended_at_bound_status)) {
      TerminateProcess(started.hProcess, ended_at_bound_status); // no job
    }
    WaitForSingleObject(started.hProcess, INFINITE);
  }
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  result.value.exit_status = static_cast<int>(status);
  CloseHandle(started.hProcess);
  return result;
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
