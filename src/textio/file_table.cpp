// The table of open files, writing out their buffers, and closing them.
#include "textio/file_io.h"

#include <algorithm>
#include <vector>

namespace nocarrier {

namespace {

// A write-out that went wrong: its failure number (0 when none), and
// whether a critical device error gave it.
struct WriteOut {
  FailureNumber failure = 0;
  bool device_error = false;
};

WriteOut refused_write(const host::Status &status, host::Handle handle) {
  return {refusal_number(status, handle),
          status.error == host::DosError::Critical};
}

// Hands bytes to DOS, after the cut to length 0 that an Output file owes
// before its first bytes.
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
  auto written = d.write(file->handle, bytes);
  if (!written.ok())
    return refused_write(written, file->handle);
  if (written.value < bytes.size()) {
    auto info = d.device_info(file->handle);
    FailureNumber failure = info.ok() && info.value.character_device ? 57 : 61;
    d.close(file->handle);
    open_files().erase(file);
    return {failure};
  }
  return {};
}

WriteOut write_out(OpenFileRef file) {
  WriteOut out = store(file, std::span(file->buffer).first(file->position));
  if (out.failure == 0)
    file->position = 0;
  return out;
}

// Closes the file as close_text_file does. A refused write or move leaves
// it open for the end of the run; a critical device error on the way, like
// any refused close, forgets it. The failure number, or 0.
FailureNumber close_step(OpenFileRef file) {
  host::Dos &d = dos();
  if (file->mode != OpenMode::Input) {
    WriteOut out = write_out(file);
    if (out.failure == 0) {
      auto end = d.seek(file->handle, 0, host::SeekOrigin::End);
      if (!end.ok())
        out = {critical_or(end, 63), end.error == host::DosError::Critical};
    }
    if (out.failure != 0) {
      // A short write has forgotten the file already.
      if (out.device_error) {
        d.close(file->handle);
        open_files().erase(file);
      }
      return out.failure;
    }
  }
  auto closed = d.close(file->handle);
  FailureNumber failure =
      closed.ok() ? 0 : refusal_number(closed, file->handle);
  open_files().erase(file);
  return failure;
}

} // namespace

int next_free_file_number() {
  int number = 1;
  while (find_open_file(number) != open_files().end())
    ++number;
  return number;
}

FailureNumber refusal_number(const host::Status &status, host::Handle handle) {
  return status.error == host::DosError::Critical
             ? critical_failure_number(status.critical)
             : transfer_failure_number(handle);
}

std::uint8_t column_after(std::uint8_t column, std::string_view text) {
  for (char c : text) {
    if (c == '\r')
      column = 0;
    else if (static_cast<std::uint8_t>(c) >= 0x20)
      ++column; // modulo 256, as an 8-bit column
  }
  return column;
}

FailureNumber write_bytes(OpenFileRef file,
                          std::span<const std::uint8_t> bytes) {
  file->column = column_after(
      file->column,
      std::string_view(reinterpret_cast<const char *>(bytes.data()),
                       bytes.size()));
  if (bytes.size() < file_buffer_size - file->position) {
    std::copy(bytes.begin(), bytes.end(),
              file->buffer.begin() + file->position);
    file->position = static_cast<std::uint16_t>(file->position + bytes.size());
    return 0;
  }
  // What waits in the buffer and the bytes that fill it or more go out in
  // one write: a record reaches the file whole, whatever its length, and a
  // run that is killed leaves no part of one.
  std::vector<std::uint8_t> whole(file->buffer.begin(),
                                  file->buffer.begin() + file->position);
  whole.insert(whole.end(), bytes.begin(), bytes.end());
  WriteOut out = store(file, whole);
  if (out.failure == 0)
    file->position = 0;
  return out.failure;
}

void close_text_file(std::initializer_list<int> numbers,
                     source_location where) {
  for (int number : numbers) {
    OpenFileRef file = find_open_file(number);
    if (file == open_files().end())
      continue;
    if (FailureNumber failure = close_step(file))
      raise_failure(failure, where);
  }
}

void close_all_files(source_location where) {
  while (!open_files().empty())
    close_text_file({open_files().front().number}, where);
}

FailureNumber close_open_file(OpenFileRef file) {
  int number = file->number;
  FailureNumber failure = close_step(file);
  OpenFileRef left = find_open_file(number);
  if (left != open_files().end()) {
    dos().close(left->handle);
    open_files().erase(left);
  }
  return failure;
}

} // namespace nocarrier
