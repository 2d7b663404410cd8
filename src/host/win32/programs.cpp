#include "host/win32/programs.h"

#include "host/common/command_tail.h"
#include "host/win32/wide_text.h"

#include <vector>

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
  dos_.before_program_start();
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

// As cmd.exe looks for a command: where the name has a directory, there;
// else in the working directory, then along PATH; with each extension of
// PATHEXT where the name has none of them.
Outcome<std::string> Win32Programs::find_program(std::string_view name) {
  if (name.empty()) {
    return failure<std::string>(dos_.failed(DosError::FileNotFound));
  }
  auto variable = [](const wchar_t *which, const wchar_t *otherwise) {
    DWORD size = GetEnvironmentVariableW(which, nullptr, 0);
    std::wstring value(size, L'\0');
    DWORD length =
        size == 0 ? 0 : GetEnvironmentVariableW(which, value.data(), size);
    if (length == 0 || length >= size) {
      return std::wstring(otherwise);
    }
    value.resize(length);
    return value;
  };
  auto split = [](const std::wstring &list) {
    std::vector<std::wstring> items;
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = list.find(L';', start);
      if (end == std::wstring::npos) {
        end = list.size();
      }
      std::wstring item = list.substr(start, end - start);
      // cmd.exe takes an entry in quotes as the path within them.
      if (item.size() >= 2 && item.front() == L'"' && item.back() == L'"') {
        item = item.substr(1, item.size() - 2);
      }
      if (!item.empty()) {
        items.push_back(item);
      }
      start = end + 1;
    }
    return items;
  };
  std::wstring wanted = to_wide(name);
  std::vector<std::wstring> extensions =
      split(variable(L"PATHEXT", L".COM;.EXE;.BAT;.CMD"));
  auto lower = [](std::wstring text) {
    for (wchar_t &c : text) {
      if (c >= L'A' && c <= L'Z') {
        c = static_cast<wchar_t>(c - L'A' + L'a');
      }
    }
    return text;
  };
  std::size_t dot = wanted.find_last_of(L'.');
  std::size_t slash = wanted.find_last_of(L"\\/:");
  bool has_extension =
      dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
  std::vector<std::wstring> names;
  if (has_extension) {
    for (const std::wstring &extension : extensions) {
      if (lower(wanted.substr(dot)) == lower(extension)) {
        names.push_back(wanted);
      }
    }
  } else {
    for (const std::wstring &extension : extensions) {
      names.push_back(wanted + extension);
    }
  }
  std::vector<std::wstring> directories;
  if (slash != std::wstring::npos) {
    directories.emplace_back();
  } else {
    directories.emplace_back(L".\\");
    for (std::wstring &directory : split(variable(L"PATH", L""))) {
      if (directory.back() != L'\\' && directory.back() != L'/') {
        directory += L'\\';
      }
      directories.push_back(std::move(directory));
    }
  }
  for (const std::wstring &directory : directories) {
    for (const std::wstring &candidate : names) {
      std::wstring path = directory + candidate;
      DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        wchar_t full[MAX_PATH * 4] = {};
        DWORD length =
            GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
        Outcome<std::string> found;
        found.value = to_bytes(length != 0 && length < MAX_PATH * 4
                                   ? std::wstring_view(full, length)
                                   : std::wstring_view(path));
        return found;
      }
    }
  }
  return failure<std::string>(dos_.failed(DosError::FileNotFound));
}

// Only dos-command starts programs this way, and Windows has a command
// interpreter of its own, so dos-command is not built here.
Outcome<int> Win32Programs::run_for_interpreter(std::string_view,
                                                std::span<const std::string>) {
  return failure<int>(dos_.failed(DosError::InvalidFunction));
}

} // namespace nocarrier::host::win32

namespace nocarrier::host {

Programs &system_programs() {
  static win32::Win32Programs programs(win32::system_win32_dos());
  return programs;
}

} // namespace nocarrier::host
