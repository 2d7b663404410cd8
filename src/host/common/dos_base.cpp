/*
 * Keeps one slot for the last DOS error and hands out directory matches from a queue. Both
 * overloads of failed fill the slot before they give a status back, so extended_error answers for
 * the latest failure; a find_next that succeeds leaves the slot alone.
 */
#include "host/common/dos_base.h"

#include "host/common/ascii.h"

#include <cstdlib>

namespace nocarrier::host {

DosError DosBase::extended_error() {
  return last_error_;
}

Outcome<std::string> DosBase::find_next(SearchRecord &search) {
  if (search.pending.empty()) {
    return failure<std::string>(failed(DosError::NoMoreFiles));
  }
  Outcome<std::string> result;
  result.value = std::move(search.pending.front());
  search.pending.pop_front();
  return result;
}

void DosBase::terminate(std::uint8_t status) {
  // Runs atexit handlers and static destructors and flushes stdio, but does not destroy the
  // callers' local objects.
  std::exit(status);
}

Status DosBase::failed(DosError error) {
  last_error_ = error;
  Status status;
  status.error = error;
  return status;
}

Status DosBase::failed(const DosFailure &failure) {
  last_error_ = failure.extended;
  return failure.status;
}

// No match at all is FileNotFound here, while a search that runs dry later gets NoMoreFiles from
// find_next.
Outcome<std::string> DosBase::first_match(SearchRecord &search) {
  if (search.pending.empty()) {
    return failure<std::string>(failed(DosError::FileNotFound));
  }
  return find_next(search);
}

bool DosBase::system_log_off() {
  const char *setting = std::getenv("NOCARRIER_SYSLOG");
  return setting != nullptr && to_lower_ascii(setting) == "off";
}

} // namespace nocarrier::host
