// Reading text record files: lines, fields and records, taken from a
// file's buffer, which is filled 512 bytes at a time.
#include "textio/file_io.h"

#include <algorithm>

namespace nocarrier {

using namespace reading;

namespace {

constexpr int no_byte = -1; // the end of data was met

// The next byte of the file, or no_byte at its end of data.
inline int read_byte(OpenFile &file, source_location where) {
  return byte_ahead(file, where) ? file.buffer[file.position++] : no_byte;
}

void put_back(OpenFile &file) {
  --file.position;
}

// After a CR that ends a line or field: an LF right after it goes with it.
void take_line_feed(OpenFile &file, source_location where) {
  int next = read_byte(file, where);
  if (next != no_byte && next != lf)
    put_back(file);
}

void append_byte(std::string &text, int byte, source_location where) {
  if (byte == 0)
    return; // NUL bytes are dropped
  text += static_cast<char>(byte);
  if (text.size() >= max_text_length)
    raise_failure(5, where);
}

// The bytes a reader must look at one by one; all others it only collects.
constexpr LineStops line_stops;
constexpr PlainFieldStops plain_field_stops;
constexpr QuotedFieldStops quoted_field_stops;

// Collects the bytes up to the next stop byte or the end of the buffer in
// one go, but no more than the text has room for before its limit; the
// number collected.
template <class Stops>
std::size_t collect_run(OpenFile &file, Stops stops, std::string &text) {
  const std::uint8_t *first = file.buffer.data() + file.position;
  const std::uint8_t *stop = find_stop(first, buffered_end(file), stops);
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
template <class Stops>
bool take_run(OpenFile &file, Stops stops, std::string &text,
              source_location where) {
  if (collect_run(file, stops, text) == 0)
    return false;
  if (text.size() >= max_text_length)
    raise_failure(5, where);
  return true;
}

// The value of a quoted field from its collected bytes after the quote: up
// to the next quote. A call of its own, so that a plain value makes none.
[[gnu::noinline]] std::string_view quoted_value(std::string_view collected) {
  return collected.substr(0, collected.find('"'));
}

// The value of a field from its collected bytes: without the leading
// blanks, tabs and LFs; a quoted value runs to the next quote, a plain one
// loses its trailing blanks.
inline std::string_view field_value(std::string_view collected) {
  // Bytes above the blank, as most are, are told by one compare.
  auto leading = [](char c) {
    return static_cast<unsigned char>(c) <= ' ' &&
           (c == ' ' || c == '\t' || c == '\n');
  };
  while (!collected.empty() && leading(collected.front()))
    collected.remove_prefix(1);
  if (!collected.empty() && collected.front() == '"')
    return quoted_value(collected.substr(1));
  while (!collected.empty() && collected.back() == ' ')
    collected.remove_suffix(1);
  return collected;
}

// A plain field that lies in the buffer whole, up to its comma or its CR
// and the byte after that, and holds no NUL and no LF, as most fields of a
// ledger do: its value, taken from the buffer in one go as read_field would
// collect it byte by byte, and left there. False, with nothing read, for any
// other field.
inline bool take_whole_field(OpenFile &file, std::string_view &value) {
  static_assert(file_buffer_size < max_text_length);
  const std::uint8_t *first = file.buffer.data() + file.position;
  const std::uint8_t *last = buffered_end(file);
  while (first != last && *first == ' ')
    ++first;
  // At the end of data the buffer is empty or the read position is on the
  // Ctrl-Z, a stop byte that ends no field here.
  if (first == last || *first == '"')
    return false;
  const std::uint8_t *stop = find_stop(first, last, plain_field_stops);
  // The comma, or the CR and an LF after it. Where no stop byte was found,
  // stop is the end of the bytes read: the byte there, an old one or one of
  // the scan room, is looked at but ends nothing.
  std::size_t ending = 1;
  if (*stop == cr && last - stop >= 2)
    ending += stop[1] == lf ? 1 : 0;
  else if (*stop != ',' || stop == last)
    return false;
  file.position =
      static_cast<std::uint16_t>(stop + ending - file.buffer.data());
  value = field_value(std::string_view(reinterpret_cast<const char *>(first),
                                       static_cast<std::size_t>(stop - first)));
  return true;
}

OpenFile &readable_file(int number, source_location where) {
  OpenFile &file = *open_file(number, where);
  if (file.mode != OpenMode::Input)
    raise_failure(62, where);
  return file;
}

// Any field, read byte by byte. Kept out of read_field, whose quick way
// for most fields would pay for this one's registers at every call.
[[gnu::noinline]] std::string collect_field(OpenFile &file,
                                            source_location where) {
  std::string collected;
  int byte = read_byte(file, where);
  while (byte == ' ')
    byte = read_byte(file, where);
  if (byte == no_byte)
    raise_failure(62, where);

  // Collection: the bytes of the field as they stand in the file.
  if (byte == '"') {
    collected += '"';
    for (byte = read_byte(file, where); byte != no_byte && byte != '"';
         byte = read_byte(file, where)) {
      append_byte(collected, byte, where);
      take_run(file, quoted_field_stops, collected, where);
    }
    if (byte == '"') {
      do
        byte = read_byte(file, where);
      while (byte == ' ');
      if (byte == cr)
        take_line_feed(file, where);
      else if (byte != ',' && byte != no_byte)
        put_back(file);
    }
  } else {
    put_back(file); // the first byte begins the first run
    bool after_lf = false;
    for (;;) {
      if (take_run(file, plain_field_stops, collected, where))
        after_lf = false;
      byte = read_byte(file, where);
      if (byte == no_byte || byte == ',')
        break;
      if (byte == cr && !after_lf) {
        take_line_feed(file, where);
        break;
      }
      // An LF is not collected, nor a CR right after one, which ends
      // nothing; a NUL between them is a byte read all the same.
      after_lf = byte == lf;
      if (byte != lf && byte != cr)
        append_byte(collected, byte, where);
    }
  }

  // The value, cut out of the collected bytes in place.
  std::string_view value = field_value(collected);
  auto start = static_cast<std::size_t>(value.data() - collected.data());
  collected.erase(start + value.size());
  collected.erase(0, start);
  return collected;
}

} // namespace

bool reading::fill_buffer(OpenFile &file, source_location where) {
  auto got =
      dos().read(file.handle, std::span(file.buffer).first(file_buffer_size));
  if (!got.ok())
    raise_failure(refusal_number(got, file.handle), where);
  file.buffer_offset += file.buffered;
  file.position = 0;
  file.buffered = static_cast<std::uint16_t>(got.value);
  return got.value != 0;
}

std::optional<std::string_view> reading::collect_record(OpenFile &file,
                                                        std::string &line,
                                                        source_location where) {
  line.clear();
  int byte = read_byte(file, where);
  if (byte == no_byte)
    raise_failure(62, where);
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
    if (collect_run(file, line_stops, line) != 0)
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

std::string read_line(int number, source_location where) {
  OpenFile &file = readable_file(number, where);
  int byte = read_byte(file, where);
  if (byte == no_byte)
    raise_failure(62, where);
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
    if (take_run(file, line_stops, line, where))
      after_lf = line.back() == lf;
  }
  return line;
}

std::optional<std::string_view> read_record(int number, std::string &line,
                                            source_location where) {
  OpenFile &file = readable_file(number, where);
  LineScan scan = line_scan(file);
  if (std::string_view text; take_whole_line(file, scan, text))
    return text;
  return collect_record(file, line, where);
}

std::string read_field(int number, source_location where) {
  OpenFile &file = readable_file(number, where);
  if (std::string_view value; take_whole_field(file, value))
    return std::string(value);
  return collect_field(file, where);
}

std::uint64_t read_offset(int number, source_location where) {
  const OpenFile &file = readable_file(number, where);
  return file.buffer_offset + file.position;
}

std::int16_t at_end_of_file(int number, source_location where) {
  OpenFile &file = *open_file(number, where);
  if (file.mode != OpenMode::Input)
    raise_failure(54, where);
  return byte_ahead(file, where) ? 0 : -1;
}

std::optional<std::int64_t> last_written(int number, source_location where) {
  auto time = dos().file_time(open_file(number, where)->handle);
  if (!time.ok())
    return std::nullopt;
  return time.value;
}

} // namespace nocarrier
