// The table of open files, and committing and closing them.
#include "textio/file_io.h"

namespace nocarrier {

namespace {

// A refused write or move leaves the file open for the end of the run to
// write out; a critical device error on the way forgets it, so that nothing
// is written twice to a disk that failed (a short write has forgotten it
// already). The failure number.
FailureNumber failed_write_out(OpenFileRef file, WriteOut out) {
  if (out.device_error) {
    dos().close(file->handle);
    open_files().erase(file);
  }
  return out.failure;
}

// Closes the file as close_text_file does; any refused close forgets it
// too. The failure number, or 0.
FailureNumber close_step(OpenFileRef file) {
  host::Dos &d = dos();
  if (file->mode != OpenMode::Input) {
    WriteOut out = write_out(file);
    if (out.failure == NoFailure) {
      auto end = d.seek(file->handle, 0, host::SeekOrigin::End);
      if (!end.ok())
        out = {critical_or(end, BadRecordNumber),
               end.error == host::DosError::Critical};
    }
    if (out.failure != NoFailure)
      return failed_write_out(file, out);
  }
  auto closed = d.close(file->handle);
  FailureNumber failure =
      closed.ok() ? NoFailure : refusal_number(closed, file->handle);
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

void close_text_file(std::initializer_list<int> numbers, ReportSite where) {
  for (int number : numbers) {
    OpenFileRef file = find_open_file(number);
    if (file == open_files().end())
      continue;
    if (FailureNumber failure = close_step(file))
      raise_failure(failure, where);
  }
}

void commit_text_file(int number, ReportSite where) {
  OpenFileRef file = open_file(number, where);
  if (file->mode != OpenMode::Input) {
    if (WriteOut out = write_out(file); out.failure != NoFailure)
      raise_failure(failed_write_out(file, out), where);
  }
  auto committed = dos().commit(file->handle);
  if (!committed.ok())
    raise_failure(refusal_number(committed, file->handle), where);
}

void close_all_files(ReportSite where) {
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
