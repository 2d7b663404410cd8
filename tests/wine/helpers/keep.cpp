// keep FILE: holds the file and its directory as a run of talwick.exe that
// has written the file does, says "held" and a line end, and keeps them
// until its standard input ends.
#include "held.h"
#include "host/win32/holds.h"

#include <string>

int main() {
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count != 2)
    return 2;
  wchar_t full[MAX_PATH];
  if (GetFullPathNameW(words[1], MAX_PATH, full, nullptr) == 0)
    return 1;
  std::wstring path = full;
  std::wstring directory = path.substr(0, path.find_last_of(L'\\') + 1);
  nocarrier::host::win32::Holds holds;
  if (!holds.hold_for_writing(directory, path))
    return 1;
  say_held_until_input_ends();
  return 0;
}
