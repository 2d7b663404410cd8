// The files a BBS node keeps in its working directory, by the names the
// programs give them.
#pragma once

#include <string_view>

namespace nocarrier {

// The marker: the caller on line now, and whoever a logon could not report.
inline constexpr std::string_view marker = "dropcr.chk";
// The new marker: written whole beside the old one before the command
// deletes that, and renamed over it after, so that no kill leaves the
// marker empty, and none leaves it missing without this in its place.
inline constexpr std::string_view new_marker = "dropcr.new";
// How the last logon ended, beside the marker it left (logon_state.h).
inline constexpr std::string_view logon_state_file = "dropcr.sta";

} // namespace nocarrier
