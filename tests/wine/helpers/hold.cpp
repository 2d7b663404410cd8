// hold FILE: opens the file without sharing, as another program on the BBS
// machine might, writes "held" and a line end, and keeps it open until its
// standard input ends.
#include "held.h"

int main() {
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count != 2)
    return 2;
  HANDLE file = CreateFileW(words[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 1;
  say_held_until_input_ends();
  CloseHandle(file);
  return 0;
}
