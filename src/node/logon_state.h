// How the last logon of a node ended: the state file beside the marker.
// Only a logon that completed lets the logoff delete the marker; any other
// marker may name callers who dropped carrier and were not reported yet.
// The file also keeps which DOOR.SYS that logon read, so that a run fired
// twice for one call is told from a new call by the file, not by a clock.
//
// Its lines, each ended by CR LF: "done" or "failed"; the identity of the
// DOOR.SYS the logon read (volume, file, size, write and change times, in
// decimal, between blanks; empty where the host could not tell); for a
// failed logon, the caller who was on line, who is tracked here until the
// logoff, since the failed logon wrote no marker naming them.
#pragma once

#include "host/dos.h"
#include "textio/report_site.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nocarrier {

struct LogonState {
  enum class End : std::uint8_t { Unknown, Done, Failed };
  End end = End::Unknown; // Unknown: no state file, or none that reads so
  std::optional<host::FileIdentity> drop_file;
  std::string caller; // Failed: the caller on line at that logon
};

// The state the file keeps; Unknown where there is none. A file that is
// there but cannot be read fails as any read does.
LogonState read_logon_state();

// Writes the state file anew.
void write_logon_state(const LogonState &state);

void remove_logon_state(ReportSite where);

} // namespace nocarrier
