// The logoff clean-up: a normal logoff deletes the marker file, so the next
// logon finds nobody to report, where the logon that wrote it completed.
#pragma once

namespace nocarrier {

[[noreturn]] void run_logoff_cleanup();

// The marker at a logoff: deleted after a logon that completed, kept after
// any other, whose marker may name callers who dropped carrier and were
// not reported; missing, it fails with "File not found" either way.
void end_marker(bool remove);

} // namespace nocarrier
