// The logon check: report whoever the marker file still names, then name
// the caller now on line in a fresh one.
#pragma once

#include <string_view>

namespace nocarrier {

[[noreturn]] void run_logon_check();

void flush_disk_buffers();
void ensure_marker_file();
void handle_marker_entries();
void write_marker_file(std::string_view caller_name);

} // namespace nocarrier
