/*
 * Asks Windows about an open handle: whether it is a console, and where its file finally lies.
 */
#include "host/win32/native.h"

namespace nocarrier::host::win32 {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

std::wstring final_path(HANDLE file) {
  std::wstring path(MAX_PATH * 4, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, path.data(),
                                           static_cast<DWORD>(path.size()), 0);
  // Given too small a buffer, Windows returns the size it needs, so such a length means no path.
  if (length == 0 || length >= path.size()) {
    return {};
  }
  path.resize(length);
  if (path.starts_with(L"\\\\?\\")) {
    path.erase(0, 4);
  }
  return path;
}

} // namespace nocarrier::host::win32
