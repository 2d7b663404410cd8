// Text record files: DOS text files of CR LF lines and comma-separated
// fields, opened under file numbers 1 to 255, read and written through one
// 512-byte buffer each.
#pragma once

#include "host/dos.h"
#include "textio/names.h"
#include "textio/source_location.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace nocarrier {

enum class Separator : std::uint8_t { EndOfLine, NextZone, NoSeparator };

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

// The files open now, in the order they were opened. Looked up at every
// read, so in sight of the compiler everywhere.
inline std::list<OpenFile> open_file_list;
inline std::list<OpenFile> &open_files() {
  return open_file_list;
}

int next_free_file_number();

void open_text_file(OpenMode mode, int number, std::string_view name,
                    source_location where = source_location::current());

std::string read_line(int number,
                      source_location where = source_location::current());

std::string read_field(int number,
                       source_location where = source_location::current());

// One line as read_line reads it, without a copy where it lies whole in the
// buffer: the result stays valid until the next operation on the file. A
// line too long for a text does not fail: it is read to its end and given
// as no value.
std::optional<std::string_view>
read_record(int number, std::string &line,
            source_location where = source_location::current());

// What read_records hands each record: valid during the call only.
using RecordVisitor = std::function<void(std::optional<std::string_view>)>;

// Reads the file to its end and hands visit each record as read_record
// gives it: the same as calling at_end_of_file, with end_test for its
// failures, and read_record until the end, without their look-ups. visit
// may ask for the read offset but must not read or close the file.
void read_records(int number, const RecordVisitor &visit,
                  source_location end_test,
                  source_location where = source_location::current());

// Where in the file of an Input file the next byte to read lies.
std::uint64_t read_offset(int number,
                          source_location where = source_location::current());

// -1 when no byte is left to read, else 0.
std::int16_t at_end_of_file(int number,
                            source_location where = source_location::current());

// When the open file was last written, as a count that only orders the
// writes to one disk; no value when the host cannot tell.
std::optional<std::int64_t>
last_written(int number, source_location where = source_location::current());

void write_text(int number, std::string_view text, Separator separator,
                source_location where = source_location::current());

void write_integer(int number, std::int16_t value, Separator separator,
                   source_location where = source_location::current());

void close_text_file(std::initializer_list<int> numbers,
                     source_location where = source_location::current());

void close_all_files(source_location where = source_location::current());

// Writes out and closes one open file and forgets it, whatever happens; the
// failure number of the first thing that went wrong, or 0. How termination
// closes what is left without stopping at the first failure.
FailureNumber close_open_file(std::list<OpenFile>::iterator file);

} // namespace nocarrier
