// Opening text record files: the DOS calls an open makes, the failure each
// refusal stands for, and where an Append open starts writing.
#include "textio/file_io.h"

#include <algorithm>
#include <new>

namespace nocarrier {

namespace {

host::Access access_for(OpenMode mode) {
  switch (mode) {
  case OpenMode::Input:
    return host::Access::Read;
  case OpenMode::Output:
    return host::Access::Write;
  case OpenMode::Append:
    break;
  }
  return host::Access::ReadWrite;
}

// Access denied to an Append open: write access alone is tried once more,
// so that a file that only refuses reading is still told apart from one
// that is locked.
FailureNumber append_refused(std::string_view path) {
  host::Dos &d = dos();
  auto retry = d.open(path, host::Access::Write);
  if (retry.ok()) {
    d.close(retry.value);
    return PathFileAccessError;
  }
  if (retry.error == host::DosError::Critical)
    return critical_failure_number(retry.critical);
  return sharing_test();
}

FailureNumber access_denied(OpenMode mode, std::string_view path) {
  return mode == OpenMode::Append ? append_refused(path) : sharing_test();
}

FailureNumber other_error(OpenMode mode) {
  switch (mode) {
  case OpenMode::Input:
    return FileNotFound;
  case OpenMode::Output:
    return TooManyFiles;
  case OpenMode::Append:
    break;
  }
  return PathFileAccessError;
}

FailureNumber open_refused(OpenMode mode, std::string_view path,
                           const host::Status &refusal) {
  switch (refusal.error) {
  case host::DosError::Critical:
    return critical_failure_number(refusal.critical);
  case host::DosError::PathNotFound:
    return PathNotFound;
  case host::DosError::TooManyOpenFiles:
    return TooManyFiles;
  case host::DosError::AccessDenied:
    return access_denied(mode, path);
  case host::DosError::FileNotFound:
    return FileNotFound;
  default:
    return other_error(mode);
  }
}

FailureNumber create_refused(OpenMode mode, const host::Status &refusal) {
  switch (refusal.error) {
  case host::DosError::Critical:
    return critical_failure_number(refusal.critical);
  case host::DosError::AccessDenied:
    // The extended error tells a full directory.
    return dos().extended_error() == host::DosError::CannotMake
               ? TooManyFiles
               : PathFileAccessError;
  case host::DosError::FileNotFound:
    return FileNotFound;
  default:
    return other_error(mode);
  }
}

FailureNumber reopen_refused(OpenMode mode, std::string_view path,
                             const host::Status &refusal) {
  switch (refusal.error) {
  case host::DosError::Critical:
    return critical_failure_number(refusal.critical);
  case host::DosError::AccessDenied:
    return access_denied(mode, path);
  case host::DosError::FileNotFound:
    return FileNotFound;
  default:
    return other_error(mode);
  }
}

struct DosOpen {
  host::Handle handle = 0;
  FailureNumber failure = NoFailure;
};

// Opens the file, creating it first where the mode asks for that.
DosOpen dos_open(OpenMode mode, std::string_view path, host::LinkRule links) {
  host::Dos &d = dos();
  auto opened = d.open(path, access_for(mode));
  if (opened.ok())
    return {opened.value};
  if (opened.error != host::DosError::FileNotFound || mode == OpenMode::Input)
    return {0, open_refused(mode, path, opened)};
  auto created = d.create(path, links);
  if (!created.ok())
    return {0, create_refused(mode, created)};
  auto closed = d.close(created.value);
  if (!closed.ok())
    return {0, refusal_number(closed, created.value)};
  opened = d.open(path, access_for(mode));
  if (!opened.ok())
    return {0, reopen_refused(mode, path, opened)};
  return {opened.value};
}

// Whether the CR at data[at] ends a line as the line readers read it: it
// does unless an LF of its line comes just before it, and an LF right after
// a CR that ends a line goes with that CR. What lies before the data is
// taken to end a line.
bool ends_line(std::span<const std::uint8_t> data, std::size_t at) {
  for (;;) {
    if (at == 0 || data[at - 1] != reading::lf)
      return true;
    if (at < 2 || data[at - 2] != reading::cr)
      return false;
    at -= 2; // the LF ends a line with this CR, if the CR does
  }
}

// What an Append file owes before its first record where its data does not
// end a line (a hand edit), so that no record is glued to another: a CR LF,
// after a blank where the line's last byte is an LF, after which a CR would
// be data.
std::string_view line_end_owed(std::span<const std::uint8_t> data) {
  if (data.empty())
    return {};
  std::size_t last = data.size() - 1;
  switch (data[last]) {
  case reading::cr:
    return ends_line(data, last) ? "" : "\r\n";
  case reading::lf:
    return last > 0 && data[last - 1] == reading::cr &&
                   ends_line(data, last - 1)
               ? ""
               : " \r\n";
  default:
    return "\r\n";
  }
}

// Where an Append open starts writing: on the first Ctrl-Z of the last 128
// bytes, or at the end; and the line end it owes there, told from the bytes
// before it, of which as many again are read. The failure number, or 0.
FailureNumber position_for_append(OpenFile &file) {
  constexpr std::size_t searched = 128; // for a Ctrl-Z
  constexpr std::size_t read_back = 2 * searched;
  static_assert(read_back <= file_buffer_size);
  host::Dos &d = dos();
  auto size = d.seek(file.handle, 0, host::SeekOrigin::End);
  if (!size.ok())
    return critical_or(size, BadRecordNumber);
  if (size.value == 0)
    return NoFailure;
  std::uint64_t start = size.value > read_back ? size.value - read_back : 0;
  auto moved = d.seek(file.handle, static_cast<std::int64_t>(start),
                      host::SeekOrigin::Start);
  if (!moved.ok())
    return critical_or(moved, BadRecordNumber);
  std::size_t got = 0;
  while (got < read_back) {
    auto read = d.read(file.handle,
                       std::span(file.buffer).subspan(got, read_back - got));
    if (!read.ok())
      return refusal_number(read, file.handle);
    if (read.value == 0)
      break;
    got += read.value;
  }
  auto tail = std::span(file.buffer).first(got);
  auto searched_from = tail.end() - static_cast<long>(std::min(got, searched));
  std::size_t offset = static_cast<std::size_t>(
      std::find(searched_from, tail.end(), reading::end_of_data) -
      tail.begin());
  file.line_end_owed = line_end_owed(tail.first(offset));
  auto placed = d.seek(file.handle, static_cast<std::int64_t>(start + offset),
                       host::SeekOrigin::Start);
  return placed.ok() ? NoFailure : critical_or(placed, BadRecordNumber);
}

} // namespace

void warn_of_unheld_files() {
  for (const std::string &file : dos().unheld_files())
    warn_sysop(file + ": its file system takes no locks, so runs on other "
                      "nodes are not kept off it: nodes that log on at once "
                      "can lose records there");
}

void open_text_file(OpenMode mode, int number, std::string_view name,
                    ReportSite where, host::LinkRule links) {
  if (number > 255 || number < 0)
    raise_failure(BadFileNameOrNumber, where);
  if (name.empty())
    raise_failure(BadFileNameOrNumber, where);
  FullPath path = make_full_path(name, where);
  if (path.wildcard)
    raise_failure(BadFileName, where);
  if (number == 0)
    raise_failure(BadFileNameOrNumber, where);
  if (find_open_file(number) != open_files().end())
    raise_failure(FileAlreadyOpen, where);
  if (mode == OpenMode::Input)
    check_not_open(path.text, {OpenMode::Input}, where);
  else
    check_not_open(path.text, {}, where);

  DosOpen opened = dos_open(mode, path.text, links);
  if (mode != OpenMode::Input)
    warn_of_unheld_files();
  if (opened.failure != NoFailure)
    raise_failure(opened.failure, where);

  OpenFileRef file;
  try {
    file = open_files().emplace(open_files().end());
  } catch (const std::bad_alloc &) {
    dos().close(opened.handle);
    raise_failure(OutOfMemory, where);
  }
  file->number = static_cast<std::uint8_t>(number);
  file->mode = mode;
  file->handle = opened.handle;
  file->truncate_pending = mode == OpenMode::Output;
  file->full_path = std::move(path.text);

  if (mode == OpenMode::Append) {
    if (FailureNumber failed = position_for_append(*file)) {
      dos().close(file->handle);
      open_files().erase(file);
      raise_failure(failed, where);
    }
  }
}

} // namespace nocarrier
