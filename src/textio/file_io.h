// What the text record file operations share inside the runtime: finding an
// open file by number, the byte that ends a file's data, and writing out a
// file's buffer.
#pragma once

#include "textio/failure.h"
#include "textio/files.h"

#include <span>

namespace nocarrier {

using OpenFileRef = std::list<OpenFile>::iterator;

// Ctrl-Z: where a text file's data ends, whatever follows it.
inline constexpr std::uint8_t end_of_data = 0x1A;

// The open file with this number, or open_files().end().
inline OpenFileRef find_open_file(int number) {
  auto &files = open_files();
  auto file = files.begin();
  while (file != files.end() && file->number != number)
    ++file;
  return file;
}

// The open file with this number; failure 52 where there is none. Only
// numbers from 1 to 255 are ever opened, so the look-up alone also turns
// away 0 and numbers above 255.
inline OpenFileRef open_file(int number, source_location where) {
  OpenFileRef file = find_open_file(number);
  if (file == open_files().end())
    raise_failure(52, where);
  return file;
}

// The failure number for a DOS call on an open file that was refused.
FailureNumber refusal_number(const host::Status &status, host::Handle handle);

// A write-out that went wrong: its failure number (0 when none), and
// whether a critical device error gave it.
struct WriteOut {
  FailureNumber failure = 0;
  bool device_error = false;
};

// Writes out the bytes waiting in the buffer of a file open for writing. A
// short write has closed and forgotten the file.
WriteOut write_out(OpenFileRef file);

} // namespace nocarrier
