#include "host/common/error_table.h"

namespace nocarrier::host {

namespace {

bool applies(When when, Call call) {
  switch (when) {
  case When::Always:
    return true;
  case When::Creating:
    return call == Call::Create;
  case When::Writing:
    return call == Call::Write;
  case When::WritingOrClosing:
    return call == Call::Write || call == Call::Close;
  }
  return false;
}

} // namespace

DosFailure dos_failure(std::span<const ErrorRow> table, int number, Call call,
                       DeviceClass device) {
  for (const ErrorRow &row : table) {
    if (row.number != number || !applies(row.when, call)) {
      continue;
    }
    DosFailure failure;
    failure.status.error = row.error;
    failure.extended = row.extended;
    if (row.error == DosError::Critical) {
      failure.status.critical = {row.critical_code, device};
    }
    return failure;
  }
  DosFailure failure;
  failure.status.error = DosError::GeneralFailure;
  failure.extended = DosError::GeneralFailure;
  return failure;
}

} // namespace nocarrier::host
