// What more than one part of the Win32 DOS services asks Windows the same
// way.
#pragma once

#include <string>
#include <windows.h>

namespace nocarrier::host::win32 {

// A console, as opposed to a file, a pipe or another character device.
bool is_console(HANDLE handle);

// Where the open file is in the end, through links, without the prefix
// that Windows gives the path; empty where it cannot tell.
std::wstring final_path(HANDLE file);

} // namespace nocarrier::host::win32
