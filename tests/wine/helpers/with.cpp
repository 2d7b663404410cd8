// with SETTING... PROGRAM, or with SETTING... -- PROGRAM ARGUMENT...: starts
// the program with the environment changed (NAME=value sets NAME, NAME
// alone removes it) and ends with its status.
// A test cannot take COMSPEC away from a program under Wine otherwise:
// Wine sets it from the registry whatever the Unix environment holds.
#include <string>
#include <windows.h>

int main() {
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count < 2)
    return 2;
  int program = count - 1;
  for (int i = 1; i < count; ++i)
    if (std::wstring(words[i]) == L"--" && i + 1 < count) {
      program = i + 1;
      break;
    }
  for (int i = 1; i < program && std::wstring(words[i]) != L"--"; ++i) {
    std::wstring setting = words[i];
    std::size_t equals = setting.find(L'=');
    std::wstring name = setting.substr(0, equals);
    SetEnvironmentVariableW(name.c_str(), equals == std::wstring::npos
                                              ? nullptr
                                              : setting.c_str() + equals + 1);
  }
  // Each word in quotes, as the program's own start splits them again.
  std::wstring line;
  for (int i = program; i < count; ++i)
    line += (i == program ? L"\"" : L" \"") + std::wstring(words[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(words[program], line.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &started))
    return 2;
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  return static_cast<int>(status);
}
