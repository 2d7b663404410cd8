// Whom the next logon of a node reports, told beforehand from the node's
// files by the rules talwick follows (logon/logon_check.h): the marker and
// the new marker as the state file says the last logon left them, and the
// DOOR.SYS that tells a new call from the same call's run fired twice.
#pragma once

#include "host/dos.h"
#include "node/logon_state.h"

#include <optional>
#include <string>
#include <vector>

namespace nocarrier::sysop {

struct NodeNow {
  LogonState last;
  // The lines of the marker and of the new marker; none where there is no
  // such file.
  std::optional<std::vector<std::string>> marker;
  std::optional<std::vector<std::string>> new_marker;
  // The DOOR.SYS there now and its caller, where there is one.
  std::optional<host::FileIdentity> drop_file;
  std::string caller;
};

struct NextLogon {
  std::vector<std::string> offenders; // in the order they are reported
  // The new marker a killed logon left becomes the marker; or, where the
  // marker stays, the new one is written over, and the names it held are
  // never reported.
  bool takes_new_marker = false;
  bool overwrites_new_marker = false;
  // DOOR.SYS is the one the last logon read: this call again.
  bool same_call = false;
};

NextLogon tell_next_logon(const NodeNow &node);

} // namespace nocarrier::sysop
