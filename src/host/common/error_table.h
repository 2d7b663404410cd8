// How a failed host call looks to a DOS program: each host keeps one table
// from its own error numbers to a DOS error, an extended error and, for
// device trouble, a critical error, and looks it up the same way.
#pragma once

#include "host/dos.h"

#include <cstdint>
#include <span>

namespace nocarrier::host {

// The kind of call that failed, where the same host error means different
// things.
enum class CallKind : std::uint8_t { Other, Create, Write, Close };

// Which calls a row is for.
enum class When : std::uint8_t { Always, Creating, Writing, WritingOrClosing };

struct ErrorRow {
  int number; // the host's error number
  When when;
  // DosError::None: no error at all, the write just stops short.
  DosError error;
  DosError extended;
  std::uint8_t critical_code = 0; // when error is DosError::Critical
};

// DOS reports a critical error through 59h as 13h plus its code.
constexpr ErrorRow critical_row(int number, When when, std::uint8_t code) {
  return {number, when, DosError::Critical, static_cast<DosError>(0x13 + code),
          code};
}

// A failed call's status as the outcome of a call that gives a value.
template <class T> Outcome<T> failure(const Status &status) {
  Outcome<T> result;
  static_cast<Status &>(result) = status;
  return result;
}

struct DosFailure {
  Status status;                      // ok() for a short write
  DosError extended = DosError::None; // what 59h reports afterwards
};

// The first row in the table whose number and call match; anything the
// table does not know is a general failure.
DosFailure dos_failure(std::span<const ErrorRow> table, int number,
                       CallKind call, DeviceClass device);

} // namespace nocarrier::host
