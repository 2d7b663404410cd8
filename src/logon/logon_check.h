// The logon check: report whoever the marker file still names, then name
// the caller now on line in a fresh one.
#pragma once

#include "node/caller.h"
#include "node/logon_state.h"

#include <optional>
#include <string_view>

namespace nocarrier {

// What a run knows of its node as it goes: how the last logon ended, the
// caller once read, how far the last logon's drops are in the marker, and
// whether the new marker is written whole.
struct NodeRun {
  LogonState last;
  std::optional<Caller> caller;
  bool settling = false;     // ensure_marker_file has begun
  bool last_settled = false; // and is through
  bool new_marker_written = false;
};

[[noreturn]] void run_logon_check();

void flush_disk_buffers();
// Keeps the other runs out of the node's directory and its state file until
// this one ends, so that a run fired twice for one call takes its turn
// after the first.
void hold_node_directory();
// Should the run fail before it is done, the last logon's drops are put in
// the marker all the same, unless that was what failed, and the caller is
// then tracked in the state file, since no marker names them; where the
// state file holds a caller of the last logon still, or cannot be written,
// the system log says that this one is not tracked.
void keep_drops_at_failure(NodeRun &node);
// The marker is there, with the last logon's drops: the caller that a
// failed logon tracked joins it, since that call ended without a logoff,
// and a marker whose offenders a done logon handled gives way to the one it
// wrote. The state file goes, a done logon's first: the logoff keeps the
// marker from now on.
void ensure_marker_file(NodeRun &node);
// The entries of the marker, each an offender but one: where the last run
// read this same DOOR.SYS, it was fired for this same call, and the entry
// that names this caller is that run's caller, not an offender.
void handle_marker_entries(const NodeRun &node);
void write_new_marker(std::string_view caller_name);
// Every offender is handled and the new marker is written: from here on the
// logoff may delete the markers, and the next logon puts the new one in
// place should this run end before it does.
void record_logon_done(const Caller &caller);
void put_new_marker_in_place();

} // namespace nocarrier
