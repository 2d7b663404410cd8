// setattr {+h|+s|+r} FILE: gives the file the hidden, system or read-only
// attribute, and ends with status 1 when the file system did not keep it.
#include <string>
#include <windows.h>

int main() {
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count != 3)
    return 2;
  std::wstring which = words[1];
  DWORD attribute = which == L"+h"   ? FILE_ATTRIBUTE_HIDDEN
                    : which == L"+s" ? FILE_ATTRIBUTE_SYSTEM
                    : which == L"+r" ? FILE_ATTRIBUTE_READONLY
                                     : 0;
  DWORD before = GetFileAttributesW(words[2]);
  if (attribute == 0 || before == INVALID_FILE_ATTRIBUTES)
    return 2;
  SetFileAttributesW(words[2], (before & ~FILE_ATTRIBUTE_NORMAL) | attribute);
  return (GetFileAttributesW(words[2]) & attribute) != 0 ? 0 : 1;
}
