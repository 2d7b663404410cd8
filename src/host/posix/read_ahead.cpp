/*
 * Serves small reads from a buffer per handle, kept in held_ between calls. An entry starts in
 * opened, read drains it and refills it through read_on, and put_back gives up the surplus by
 * seeking back. An emptied entry stays in the map, so reading ahead resumes after a seek or a
 * write.
 */
#include "host/posix/read_ahead.h"

#include "host/posix/native.h"

#include <algorithm>
#include <sys/types.h>
#include <unistd.h>

namespace nocarrier::host::posix {

namespace {

constexpr std::size_t read_ahead_size = std::size_t{64} * 1024;

} // namespace

// From the OS position, in one call as a read of what DOS asked for would.
bool ReadAhead::read_on(Handle handle, Held &held) {
  if (!held.bytes) {
    held.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(
        read_ahead_size); // untouched pages cost no memory on a small file
  }
  std::uint8_t *bytes = held.bytes.get();
  // Unread bytes move to the front to free the tail: with next 65000 and end 65536, 536 move and
  // 65000 places open.
  std::copy(bytes + held.next, bytes + held.end, bytes);
  held.end -= held.next;
  held.next = 0;
  // read comes here only with fewer bytes held than a request of at most read_ahead_size, so the
  // room is never 0 and a count of 0 means end of file.
  ssize_t count =
      read_retrying(handle, bytes + held.end, read_ahead_size - held.end);
  if (count < 0) {
    return false;
  }
  held.end += static_cast<std::size_t>(count);
  return true;
}

void ReadAhead::put_back(Handle handle, Held &held) {
  // With next 512 and end 65536, the position moves back by 65024.
  if (held.next != held.end) {
    // Back to a position the file had a moment ago, which cannot fail.
    lseek(handle, -static_cast<off_t>(held.end - held.next), SEEK_CUR);
  }
  held.next = held.end = 0;
}

void ReadAhead::opened(Handle handle, Access access) {
  held_.erase(handle);
  if (access == Access::Read) {
    held_.try_emplace(handle);
  }
}

std::optional<std::size_t> ReadAhead::read(Handle handle,
                                           std::span<std::uint8_t> buffer) {
  auto found = held_.find(handle);
  if (found == held_.end()) {
    return std::nullopt;
  }
  Held &held = found->second;
  if (buffer.size() > read_ahead_size ||
      (held.end - held.next < buffer.size() && !read_on(handle, held))) {
    put_back(handle, held);
    held_.erase(found);
    return std::nullopt;
  }
  // A short refill, as at the end of the file, gives fewer bytes than asked, down to 0.
  std::size_t count = std::min(buffer.size(), held.end - held.next);
  std::copy_n(held.bytes.get() + held.next, count, buffer.data());
  held.next += count;
  return count;
}

void ReadAhead::before_seek(Handle handle) {
  if (auto found = held_.find(handle); found != held_.end()) {
    put_back(handle, found->second);
  }
}

void ReadAhead::before_close(Handle handle) {
  if (auto found = held_.find(handle); found != held_.end()) {
    put_back(handle, found->second);
    held_.erase(found);
  }
}

void ReadAhead::put_back_all() {
  for (auto &[handle, held] : held_) {
    put_back(handle, held);
  }
}

} // namespace nocarrier::host::posix
