// What the text record file operations share inside the runtime: finding an
// open file by number, and getting bytes out of a file's buffer.
#pragma once

#include "textio/files.h"

#include <span>

namespace nocarrier {

using OpenFileRef = std::list<OpenFile>::iterator;

// The open file with this number, or open_files().end().
inline OpenFileRef find_open_file(int number) {
  auto &files = open_files();
  auto file = files.begin();
  while (file != files.end() && file->number != number)
    ++file;
  return file;
}

// The failure number for a DOS call on an open file that was refused.
FailureNumber refusal_number(const host::Status &status, host::Handle handle);

// The column of a file after the text is written at this column.
std::uint8_t column_after(std::uint8_t column, std::string_view text);

// Puts bytes into the file's buffer, or writes them out with what waits
// there when they fill it, and keeps the column. The failure number, or 0; a
// short write has closed and forgotten the file.
FailureNumber write_bytes(OpenFileRef file,
                          std::span<const std::uint8_t> bytes);

} // namespace nocarrier
