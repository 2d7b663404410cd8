// What the text record file operations share inside the runtime: the
// failure of a refused call on an open file, and writing out a file's
// buffer.
#pragma once

#include "textio/files.h"

#include <span>

namespace nocarrier {

// The failure number for a DOS call on an open file that was refused.
FailureNumber refusal_number(const host::Status &status, host::Handle handle);

// A write-out that went wrong: its failure number (0 when none), and
// whether a critical device error gave it.
struct WriteOut {
  FailureNumber failure = NoFailure;
  bool device_error = false;
};

// Writes out the bytes waiting in the buffer of a file open for writing. A
// short write has closed and forgotten the file.
WriteOut write_out(OpenFileRef file);

} // namespace nocarrier
