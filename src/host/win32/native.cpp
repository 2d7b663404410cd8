#include "host/win32/native.h"

namespace nocarrier::host::win32 {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

} // namespace nocarrier::host::win32
