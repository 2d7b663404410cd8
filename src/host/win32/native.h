// What more than one part of the Win32 DOS services asks Windows the same
// way.
#pragma once

#include <windows.h>

namespace nocarrier::host::win32 {

// A console, as opposed to a file, a pipe or another character device.
bool is_console(HANDLE handle);

} // namespace nocarrier::host::win32
