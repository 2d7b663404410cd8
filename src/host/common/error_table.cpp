/*
 * Turns a host error number into what a DOS program sees, by walking the host's table from the
 * top. The first row that fits both number and call wins, so a row for one kind of call must stand
 * before an Always row of the same number to take effect.
 */
#include "host/common/error_table.h"

namespace nocarrier::host {

namespace {

bool applies(When when, CallKind call) {
  switch (when) {
  case When::Always:
    return true;
  case When::Creating:
    return call == CallKind::Create;
  case When::Writing:
    return call == CallKind::Write;
  case When::WritingOrClosing:
    return call == CallKind::Write || call == CallKind::Close;
  }
  return false;
}

} // namespace

DosFailure dos_failure(std::span<const ErrorRow> table, int number,
                       CallKind call, DeviceClass device) {
  for (const ErrorRow &row : table) {
    if (row.number != number || !applies(row.when, call)) {
      continue;
    }
    DosFailure failure;
    failure.status.error = row.error;
    failure.extended = row.extended;
    // The code and device are filled in for a critical error only; other rows leave the defaults.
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
