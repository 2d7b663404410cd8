// hold FILE: opens the file without sharing, as another program on the BBS
// machine might, writes "held" and a line end, and keeps it open until its
// standard input ends.
#include <windows.h>

int main() {
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count != 2)
    return 2;
  HANDLE file = CreateFileW(words[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 1;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
  char rest[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), rest, sizeof rest, &got,
                  nullptr) &&
         got != 0) {
  }
  CloseHandle(file);
  return 0;
}
