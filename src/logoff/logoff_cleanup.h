// The logoff clean-up: a normal logoff deletes the marker file, so the next
// logon finds nobody to report.
#pragma once

namespace nocarrier {

[[noreturn]] void run_logoff_cleanup();

} // namespace nocarrier
