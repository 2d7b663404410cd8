// The recording mail program for the Windows tests. It appends its words,
// each in brackets, as one line to "calls" in the directory above its own
// and copies the file named after -x, if there is one, to "mailed.<call>"
// there. Then, when RECORDER_THEN is remove-report, it deletes dropcr.per,
// when it is wait, it says "waiting" and a line end and waits until its
// standard input ends, when it is hang and this is the first call, it
// starts a copy of itself that hangs (RECORDER_THEN=hang-child, which
// records nothing), says "waiting" and hangs too, and it ends with the
// status in RECORDER_EXIT (0 without it). Both keep its standard output.
#include "host/win32/wide_text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <windows.h>

namespace fs = std::filesystem;
using nocarrier::host::win32::to_bytes;

namespace {

void say_waiting() {
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "waiting\n", 8, &done, nullptr);
}

[[noreturn]] void hang() {
  for (;;)
    Sleep(INFINITE);
}

} // namespace

int main() {
  const char *then = std::getenv("RECORDER_THEN");
  std::string what = then != nullptr ? then : "";
  if (what == "hang-child")
    hang();
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  fs::path tools = fs::path(self).parent_path().parent_path();
  fs::path log = tools / "calls";

  int calls = 1;
  {
    std::ifstream before(log, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(before), {}};
    for (char c : text)
      calls += c == '\n' ? 1 : 0;
  }

  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string line;
  std::wstring file;
  for (int i = 1; i < count; ++i) {
    line += "[" + to_bytes(words[i]) + "]";
    if (std::wstring(words[i]) == L"-x" && i + 1 < count)
      file = words[i + 1];
  }
  std::ofstream(log, std::ios::binary | std::ios::app) << line << '\n';
  if (!file.empty())
    CopyFileW(file.c_str(),
              (tools / ("mailed." + std::to_string(calls))).c_str(), FALSE);

  if (what == "remove-report")
    DeleteFileW(L"dropcr.per");
  if (what == "hang" && calls == 1) {
    SetEnvironmentVariableW(L"RECORDER_THEN", L"hang-child");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    std::wstring line = L"\"" + std::wstring(self) + L"\"";
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &child))
      return 1;
    say_waiting();
    hang();
  }
  if (what == "wait") {
    say_waiting();
    DWORD done = 0;
    char rest[64];
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), rest, sizeof rest, &done,
                    nullptr) &&
           done != 0) {
    }
  }
  const char *status = std::getenv("RECORDER_EXIT");
  return status != nullptr ? std::atoi(status) : 0;
}
