// with SETTING... PROGRAM: starts the program with the environment changed
// (NAME=value sets NAME, NAME alone removes it) and ends with its status.
// A test cannot take COMSPEC away from a program under Wine otherwise:
// Wine sets it from the registry whatever the Unix environment holds.
#include <string>
#include <windows.h>

int main() {
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count < 2)
    return 2;
  for (int i = 1; i + 1 < count; ++i) {
    std::wstring setting = words[i];
    std::size_t equals = setting.find(L'=');
    std::wstring name = setting.substr(0, equals);
    SetEnvironmentVariableW(name.c_str(), equals == std::wstring::npos
                                              ? nullptr
                                              : setting.c_str() + equals + 1);
  }
  std::wstring line = L"\"" + std::wstring(words[count - 1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(words[count - 1], line.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &started))
    return 2;
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  return static_cast<int>(status);
}
