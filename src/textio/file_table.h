// The open text record files: what is kept of each, and finding one by its
// number. Looked up at every read, so in sight of the compiler everywhere.
#pragma once

#include "host/dos.h"
#include "textio/failure.h"
#include "textio/names.h"

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

namespace nocarrier {

inline constexpr std::size_t file_buffer_size = 512;
// Bytes behind a buffer that a scan of 32 bytes at a time, begun anywhere in
// the buffer, may look at and ignore.
inline constexpr std::size_t file_scan_room = 31;

struct OpenFile {
  std::uint8_t number = 0;
  OpenMode mode = OpenMode::Input;
  host::Handle handle = 0;
  std::uint8_t width = 255;      // 255: lines have no width limit
  bool more_data = true;         // cleared for good at the first end of data
  bool truncate_pending = false; // Output: the first write-out empties the file
  // Append: the line end that the first write-out puts before its bytes,
  // for a last line that has none.
  std::string_view line_end_owed;
  std::uint16_t buffer_size = file_buffer_size;
  std::uint16_t buffered = 0;      // bytes in the buffer (reading)
  std::uint64_t buffer_offset = 0; // of the buffer's first byte in the file
  std::uint16_t position =
      0;                   // next byte to read, or bytes waiting to be written
  std::uint8_t column = 0; // bytes of 0x20 and above since the last CR
  // The buffer's file_buffer_size bytes and the scan room after them.
  std::array<std::uint8_t, file_buffer_size + file_scan_room> buffer{};
  std::string full_path;
};

// The files open now, in the order they were opened.
inline std::list<OpenFile> open_file_list;
inline std::list<OpenFile> &open_files() {
  return open_file_list;
}

using OpenFileRef = std::list<OpenFile>::iterator;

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
inline OpenFileRef open_file(int number, ReportSite where) {
  OpenFileRef file = find_open_file(number);
  if (file == open_files().end())
    raise_failure(BadFileNameOrNumber, where);
  return file;
}

} // namespace nocarrier
