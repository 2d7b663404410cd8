// Reading text record files: lines and records, taken from a file's
// buffer, which is filled 512 bytes at a time.
#include "textio/file_io.h"

#include <algorithm>

namespace nocarrier {

using namespace reading;

namespace {

constexpr int no_byte = -1; // the end of data was met

// The next byte of the file, or no_byte at its end of data.
inline int read_byte(OpenFile &file, ReportSite where) {
  return byte_ahead(file, where) ? file.buffer[file.position++] : no_byte;
}

void put_back(OpenFile &file) {
  --file.position;
}

// After a CR that ends a line: an LF right after it goes with it.
void take_line_feed(OpenFile &file, ReportSite where) {
  int next = read_byte(file, where);
  if (next != no_byte && next != lf)
    put_back(file);
}

void append_byte(std::string &text, int byte, ReportSite where) {
  if (byte == 0)
    return; // NUL bytes are dropped
  text += static_cast<char>(byte);
  if (text.size() >= max_text_length)
    raise_failure(IllegalFunctionCall, where);
}

// Collects the bytes up to the next byte a line reader must look at (a
// stop byte) or the end of the buffer in one go, but no more than the text
// has room for before its limit; the number collected.
std::size_t collect_run(OpenFile &file, std::string &text) {
  const std::uint8_t *first = file.buffer.data() + file.position;
  const std::uint8_t *stop = find_stop(first, buffered_end(file), LineStops{});
  std::size_t count = std::min(static_cast<std::size_t>(stop - first),
                               max_text_length - text.size());
  text.append(reinterpret_cast<const char *>(first), count);
  file.position = static_cast<std::uint16_t>(file.position + count);
  return count;
}

// The same, exactly as many as taking them one by one would collect before
// the text reaches its limit, which fails; true when there were any. Scanning
// the buffer instead of reading byte by byte is what keeps a long ledger fast.
// At the end of data there is nothing to take: the read position stays on the
// Ctrl-Z, a stop byte, and after the physical end the buffer is empty.
bool take_run(OpenFile &file, std::string &text, ReportSite where) {
  if (collect_run(file, text) == 0)
    return false;
  if (text.size() >= max_text_length)
    raise_failure(IllegalFunctionCall, where);
  return true;
}

OpenFile &readable_file(int number, ReportSite where) {
  OpenFile &file = *open_file(number, where);
  if (file.mode != OpenMode::Input)
    raise_failure(InputPastEndOfFile, where);
  return file;
}

} // namespace

bool reading::fill_buffer(OpenFile &file, ReportSite where) {
  auto got =
      dos().read(file.handle, std::span(file.buffer).first(file_buffer_size));
  if (!got.ok())
    raise_failure(refusal_number(got, file.handle), where);
  file.buffer_offset += file.buffered;
  file.position = 0;
  file.buffered = static_cast<std::uint16_t>(got.value);
  return got.value != 0;
}

std::optional<std::string_view>
reading::collect_record(OpenFile &file, std::string &line, ReportSite where) {
  line.clear();
  int byte = read_byte(file, where);
  if (byte == no_byte)
    raise_failure(InputPastEndOfFile, where);
  bool too_long = false;
  bool after_lf = false; // the byte read just before was an LF; NULs count
  for (; byte != no_byte; byte = read_byte(file, where)) {
    if (byte == cr && !after_lf) {
      take_line_feed(file, where);
      break;
    }
    if (byte != 0)
      line += static_cast<char>(byte);
    after_lf = byte == lf;
    if (collect_run(file, line) != 0)
      after_lf = line.back() == lf;
    // The rest of a line too long for a text is read past, not kept.
    if (line.size() >= max_text_length) {
      too_long = true;
      line.clear();
    }
  }
  if (too_long)
    return std::nullopt;
  return line;
}

std::string read_line(int number, ReportSite where) {
  OpenFile &file = readable_file(number, where);
  int byte = read_byte(file, where);
  if (byte == no_byte)
    raise_failure(InputPastEndOfFile, where);
  std::string line;
  bool after_lf = false; // the byte read just before was an LF; NULs count
  for (; byte != no_byte; byte = read_byte(file, where)) {
    // A CR ends the line, unless it follows an LF of this line.
    if (byte == cr && !after_lf) {
      take_line_feed(file, where);
      break;
    }
    append_byte(line, byte, where);
    after_lf = byte == lf;
    if (take_run(file, line, where))
      after_lf = line.back() == lf;
  }
  return line;
}

std::optional<std::string_view> read_record(int number, std::string &line,
                                            ReportSite where) {
  OpenFile &file = readable_file(number, where);
  LineScan scan = line_scan(file);
  if (std::string_view text; take_whole_line(file, scan, text))
    return text;
  return collect_record(file, line, where);
}

std::uint64_t read_offset(int number, ReportSite where) {
  const OpenFile &file = readable_file(number, where);
  return file.buffer_offset + file.position;
}

std::int16_t at_end_of_file(int number, ReportSite where) {
  OpenFile &file = *open_file(number, where);
  if (file.mode != OpenMode::Input)
    raise_failure(BadFileMode, where);
  return byte_ahead(file, where) ? 0 : -1;
}

std::optional<host::FileIdentity> identity_of(int number, ReportSite where) {
  auto identity = dos().file_identity(open_file(number, where)->handle);
  if (!identity.ok())
    return std::nullopt;
  return identity.value;
}

} // namespace nocarrier
