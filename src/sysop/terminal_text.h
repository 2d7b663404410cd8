// Names as stored (bytes of code page 437) and as a terminal shows and
// takes them (UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace nocarrier::sysop {

// Each byte from 0x80 as its character of code page 437; a control byte in
// caret notation (^I for a tab, ^? for DEL), so that a name stays on its
// line and shows what it holds.
std::string terminal_text(std::string_view stored);

// A name typed at the terminal as it would be stored: UTF-8 characters of
// code page 437 become their bytes. Text that is not UTF-8, or holds a
// character the code page lacks, stays as it is.
std::string stored_text(std::string_view typed);

} // namespace nocarrier::sysop
