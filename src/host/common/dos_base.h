// What the DOS services of every host keep the same way: the extended error
// of the last failed call, the version, the matches of a directory search
// handed out one by one, the switch of the system log, and the end of the
// process.
#pragma once

#include "host/common/error_table.h"
#include "host/dos.h"

namespace nocarrier::host {

class DosBase : public Dos {
public:
  DosError extended_error() override;
  Outcome<std::string> find_next(SearchRecord &search) override;
  [[noreturn]] void terminate(std::uint8_t status) override;

protected:
  // Notes the failure for extended_error and gives its status.
  Status failed(DosError error);
  Status failed(const DosFailure &failure);
  // The end of find_first: the first match, or file not found for none.
  Outcome<std::string> first_match(SearchRecord &search);
  // NOCARRIER_SYSLOG=off (in any case): system_log sends nothing.
  static bool system_log_off();

private:
  DosError last_error_ = DosError::None;
};

} // namespace nocarrier::host
