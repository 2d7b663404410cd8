// How a failed POSIX call looks to a DOS program: the one table from errno
// to a DOS error, an extended error and, for device trouble, a critical
// error. Every failure in this host layer goes through it.
#pragma once

#include "host/dos.h"

#include <cstdint>
#include <span>

namespace nocarrier::host::posix {

// The kind of call that failed, where the same errno means different things.
enum class Call : std::uint8_t { Other, Create, Write, Close };

// Which calls a row is for.
enum class When : std::uint8_t { Always, Creating, Writing, WritingOrClosing };

struct ErrnoRow {
  int number;
  When when;
  // DosError::None: no error at all, the write just stops short.
  DosError error;
  DosError extended;
  std::uint8_t critical_code = 0; // when error is DosError::Critical
};

// In lookup order: the first row whose errno and call match wins.
std::span<const ErrnoRow> errno_table();

struct DosFailure {
  Status status;                      // ok() for a short write
  DosError extended = DosError::None; // what 59h reports afterwards
};

// Anything the table does not know is a general failure.
DosFailure dos_failure(int number, Call call, DeviceClass device);

} // namespace nocarrier::host::posix
