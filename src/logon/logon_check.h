// The logon check: report whoever the marker file still names, then name
// the caller now on line in a fresh one.
#pragma once

#include "logon/caller.h"

#include <string_view>

namespace nocarrier {

[[noreturn]] void run_logon_check();

void flush_disk_buffers();
void ensure_marker_file();
// The entries of the marker, each an offender but one: where the marker
// was written after DOOR.SYS, a run fired for this same logon wrote it, and
// the entry that names this caller is that run's caller, not an offender.
void handle_marker_entries(const Caller &caller);
void write_new_marker(std::string_view caller_name);
void put_new_marker_in_place();

} // namespace nocarrier
