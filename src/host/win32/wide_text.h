// Texts are bytes of code page 437, as on DOS; the W calls of Win32 take
// UTF-16. The one rule between them: each byte is its character of code
// page 437 (0x00 to 0x7F as in ASCII), and back.
#pragma once

#include <string>
#include <string_view>

namespace nocarrier::host::win32 {

std::wstring to_wide(std::string_view bytes);

// A character that code page 437 does not have becomes "?", and clears
// exact when it is given.
std::string to_bytes(std::wstring_view text, bool *exact = nullptr);

} // namespace nocarrier::host::win32
