// The files a BBS node keeps in its working directory, by the names the
// programs give them.
#pragma once

#include <string_view>

namespace nocarrier {

// The configuration: line 2 names the door directory, that of DOOR.SYS.
inline constexpr std::string_view config = "qevcfg.bbs";
// The BBS's drop file, in the door directory: line 10 names the caller.
inline constexpr std::string_view door_sys = "DOOR.SYS";

// The marker: the caller on line now, and whoever a logon could not report.
inline constexpr std::string_view marker = "dropcr.chk";
// The new marker: written whole beside the old one before the command
// deletes that, and renamed over it after, so that no kill leaves the
// marker empty, and none leaves it missing without this in its place.
inline constexpr std::string_view new_marker = "dropcr.new";
// How the last logon ended, beside the marker it left (logon_state.h).
inline constexpr std::string_view logon_state_file = "dropcr.sta";

// The ledger: one record a line, a warning each (ledger.h).
inline constexpr std::string_view ledger = "warning.lst";
// The sysop's report of an offender (report.h).
inline constexpr std::string_view report = "dropcr.per";
// The sysop's warning text, which only the mail program reads.
inline constexpr std::string_view warning_text = "dropcr.wrn";

} // namespace nocarrier
