// The steps of reading a text file's records that read_records, a template
// on what it hands the records to, takes in line with the handling of each
// record: filling the buffer, the lines that lie in it whole, and any other
// line.
#pragma once

#include "textio/file_table.h"
#include "textio/scan.h"

#include <optional>
#include <string>
#include <string_view>

namespace nocarrier::reading {

inline constexpr std::uint8_t cr = 0x0D;
inline constexpr std::uint8_t lf = 0x0A;
// Ctrl-Z: where a text file's data ends, whatever follows it.
inline constexpr std::uint8_t end_of_data = 0x1A;
inline constexpr std::size_t max_text_length = 32767;

// Fills the buffer that has been read to its end; false at the physical end
// of the file.
bool fill_buffer(OpenFile &file, ReportSite where);

// Whether a byte is left to read, with the buffer filled when it has been
// read to its end. The end of data is the physical end or a Ctrl-Z, on
// which the read position stays; either is final.
inline bool byte_ahead(OpenFile &file, ReportSite where) {
  if (file.position == file.buffered && file.more_data &&
      !fill_buffer(file, where))
    file.more_data = false;
  if (file.more_data && file.buffer[file.position] == end_of_data)
    file.more_data = false;
  return file.more_data;
}

// The bytes read into the buffer end here; the scan room lies behind.
inline const std::uint8_t *buffered_end(const OpenFile &file) {
  static_assert(file_scan_room >= scan_room);
  return file.buffer.data() + file.buffered;
}

// The line ends and other stop bytes of a line reader in the buffer, from
// the read position on.
using LineScan = StopScan<LineStops>;
inline LineScan line_scan(const OpenFile &file) {
  return {file.buffer.data() + file.position, buffered_end(file)};
}

// A line that lies in the buffer whole, up to its CR and the byte after
// it, and holds no NUL and no CR after an LF: its text, taken from the
// buffer in one go and left there. False, with nothing read, for any other.
// The scan is one of the buffer from the read position, or from where a
// line before this one began: a line taken leaves no stop byte between its
// end and the next read position.
inline bool take_whole_line(OpenFile &file, LineScan &scan,
                            std::string_view &text) {
  static_assert(file_buffer_size < max_text_length);
  const std::uint8_t *first = file.buffer.data() + file.position;
  const std::uint8_t *last = buffered_end(file);
  // At the end of data the buffer is empty or the read position is on the
  // Ctrl-Z, a stop byte that ends no line here.
  const std::uint8_t *stop = scan.next();
  if (stop == last || *stop != cr || last - stop < 2 ||
      (stop != first && stop[-1] == lf))
    return false;
  file.position = static_cast<std::uint16_t>(stop + (stop[1] == lf ? 2 : 1) -
                                             file.buffer.data());
  text = std::string_view(reinterpret_cast<const char *>(first),
                          static_cast<std::size_t>(stop - first));
  return true;
}

// Any line, read byte by byte, as read_record gives it, with line to hold
// it. A call of its own, out of line: the quick way for most lines would
// pay for this one's registers at every record.
[[gnu::noinline]] std::optional<std::string_view>
collect_record(OpenFile &file, std::string &line, ReportSite where);

} // namespace nocarrier::reading
