#include "sysop/next_logon.h"

#include "node/caller.h"

namespace nocarrier::sysop {

NextLogon tell_next_logon(const NodeNow &node) {
  NextLogon next;
  bool done = node.last.end == LogonState::End::Done;
  std::optional<std::vector<std::string>> marker = node.marker;
  // A done logon's offenders were handled: the new marker it wrote takes
  // the old one's place; any other keeps the old marker, and the new one
  // goes only where there is none.
  if (node.new_marker && (done || !marker)) {
    marker = node.new_marker;
    next.takes_new_marker = true;
  } else if (node.new_marker) {
    next.overwrites_new_marker = true;
  }
  std::vector<std::string> entries =
      marker.value_or(std::vector<std::string>{});
  if (node.last.end == LogonState::End::Failed && !node.last.caller.empty())
    entries.push_back(node.last.caller);
  next.same_call = node.drop_file && node.last.drop_file &&
                   *node.drop_file == *node.last.drop_file;
  bool skip = next.same_call;
  for (const std::string &line : entries) {
    std::string entry = strip_blanks(line);
    if (skip && entry == node.caller)
      skip = false;
    else if (!entry.empty())
      next.offenders.push_back(entry);
  }
  return next;
}

} // namespace nocarrier::sysop
