// Writing text record files: texts and numbers with their separators, put
// into a file's buffer and written out whole.
#include "textio/file_io.h"

#include <algorithm>
#include <vector>

namespace nocarrier {

namespace {

WriteOut refused_write(const host::Status &status, host::Handle handle) {
  return {refusal_number(status, handle),
          status.error == host::DosError::Critical};
}

// Hands bytes to DOS, after the cut to length 0 that an Output file owes
// before its first bytes, and in one write with the line end that an
// Append file may owe before them.
WriteOut store(OpenFileRef file, std::span<const std::uint8_t> bytes) {
  host::Dos &d = dos();
  if (file->truncate_pending) {
    file->truncate_pending = false;
    auto cut = d.write(file->handle, {});
    if (!cut.ok())
      return refused_write(cut, file->handle);
  }
  if (bytes.empty())
    return {};
  std::vector<std::uint8_t> owed_first;
  if (!file->line_end_owed.empty()) {
    owed_first.assign(file->line_end_owed.begin(), file->line_end_owed.end());
    owed_first.insert(owed_first.end(), bytes.begin(), bytes.end());
    bytes = owed_first;
  }
  auto written = d.write(file->handle, bytes);
  if (!written.ok())
    return refused_write(written, file->handle);
  if (written.value < bytes.size()) {
    auto info = d.device_info(file->handle);
    FailureNumber failure =
        info.ok() && info.value.character_device ? DeviceIoError : DiskFull;
    d.close(file->handle);
    open_files().erase(file);
    return {failure};
  }
  file->line_end_owed = {};
  return {};
}

// The column of a file after the text is written at this column.
std::uint8_t column_after(std::uint8_t column, std::string_view text) {
  for (char c : text) {
    if (c == '\r')
      column = 0;
    else if (static_cast<std::uint8_t>(c) >= 0x20)
      ++column; // modulo 256, as an 8-bit column
  }
  return column;
}

// Puts the text into the file's buffer, or writes it out with what waits
// there when it fills the buffer, and keeps the column.
void write_to(OpenFileRef file, std::string_view text, ReportSite where) {
  file->column = column_after(file->column, text);
  if (text.size() < file_buffer_size - file->position) {
    std::copy(text.begin(), text.end(), file->buffer.begin() + file->position);
    file->position = static_cast<std::uint16_t>(file->position + text.size());
    return;
  }
  // What waits in the buffer and the bytes that fill it or more go out in
  // one write: a record reaches the file whole, whatever its length, and a
  // run that is killed leaves no part of one.
  std::vector<std::uint8_t> whole(file->buffer.begin(),
                                  file->buffer.begin() + file->position);
  whole.insert(whole.end(), text.begin(), text.end());
  WriteOut out = store(file, whole);
  if (out.failure != NoFailure)
    raise_failure(out.failure, where);
  file->position = 0;
}

// The text with its separator after it, to be written in one piece so that
// a record reaches the file whole.
std::string with_separator(const OpenFile &file, std::string text,
                           Separator separator) {
  switch (separator) {
  case Separator::EndOfLine:
    text += "\r\n";
    break;
  case Separator::NextZone:
    // Lines have no width limit on a disk file, so the zone never breaks
    // the line.
    text.append(14 - column_after(file.column, text) % 14, ' ');
    break;
  case Separator::NoSeparator:
    break;
  }
  return text;
}

OpenFileRef writable_file(int number, ReportSite where) {
  OpenFileRef file = open_file(number, where);
  if (file->mode == OpenMode::Input)
    raise_failure(BadFileMode, where);
  return file;
}

} // namespace

WriteOut write_out(OpenFileRef file) {
  WriteOut out = store(file, std::span(file->buffer).first(file->position));
  if (out.failure == NoFailure)
    file->position = 0;
  return out;
}

void write_text(int number, std::string_view text, Separator separator,
                ReportSite where) {
  OpenFileRef file = writable_file(number, where);
  write_to(file, with_separator(*file, std::string(text), separator), where);
}

void write_integer(int number, std::int16_t value, Separator separator,
                   ReportSite where) {
  OpenFileRef file = writable_file(number, where);
  std::string text = value < 0 ? "-" : " ";
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  text += std::to_string(magnitude);
  text += ' ';
  write_to(file, with_separator(*file, std::move(text), separator), where);
}

} // namespace nocarrier
