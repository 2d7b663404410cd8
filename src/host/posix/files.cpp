// The handle services of the POSIX host.
#include "host/posix/dos.h"

#include "host/common/ascii.h"
#include "host/posix/dos_names.h"
#include "host/posix/native.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nocarrier::host::posix {

namespace {

DeviceClass device_of_handle(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? device_of(info) : DeviceClass::Disk;
}

DeviceClass device_of_path(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? device_of(info) : DeviceClass::Disk;
}

// A descriptor of anything but a regular file is closed at once and
// stands for it: a pipe, a device or a socket may be put in a file's place
// at any time, and none is read, written or waited for.
constexpr int not_regular = -2;

// Opens without waiting for the other end of a pipe or for a device, and
// keeps the descriptor of a regular file only; otherwise -1 with errno, or
// not_regular.
int open_regular(const std::string &path, int flags, mode_t mode = 0) {
  int fd = open_retrying(path, flags | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) {
    return fd;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return not_regular;
  }
  // Waiting as usual from here, for this program and the commands that
  // inherit the handle.
  fcntl(fd, F_SETFL, flags);
  return fd;
}

bool is_link(const std::string &path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The directory that holds the entry of a host path.
std::string directory_of(const std::string &path) {
  return path.substr(0, path.find_last_of('/') + 1);
}

// Calls transfer with the count of bytes moved so far until it has moved
// all count of them, again after a signal: the count moved, short where
// the OS stops short or fails (errno tells, where errno was 0 before).
template <class Transfer>
std::size_t transfer_all(std::size_t count, Transfer transfer) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t moved = transfer(done);
    if (moved < 0 && errno == EINTR) {
      continue;
    }
    if (moved <= 0) {
      break;
    }
    done += static_cast<std::size_t>(moved);
  }
  return done;
}

// What a write to a disk file would change: where it starts, the size of
// the file before it and the bytes it writes over, to be put back should
// the write not store them all.
struct Overwritten {
  off_t start = 0;
  off_t size = 0;
  std::vector<std::uint8_t> bytes;
};

// No value, with errno, when they cannot be had. A descriptor open for
// writing only cannot read the bytes: the runtime writes such a file only
// after cutting it at the position, so that there are none.
std::optional<Overwritten> overwritten_by(int fd, off_t size,
                                          std::size_t count) {
  Overwritten old{lseek(fd, 0, SEEK_CUR), size, {}};
  if (old.start < 0) {
    return std::nullopt;
  }
  if (old.start >= size || (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
    return old;
  }
  old.bytes.resize(std::min(static_cast<std::size_t>(size - old.start), count));
  errno = 0;
  std::size_t got = transfer_all(old.bytes.size(), [&](std::size_t done) {
    return pread(fd, old.bytes.data() + done, old.bytes.size() - done,
                 old.start + static_cast<off_t>(done));
  });
  if (got < old.bytes.size() && errno != 0) {
    return std::nullopt;
  }
  old.bytes.resize(got);
  return old;
}

// Puts back what a write changed: the bytes it wrote over, the size and
// the position. The space they take is the file's already.
void put_back(int fd, const Overwritten &old) {
  transfer_all(old.bytes.size(), [&](std::size_t done) {
    return pwrite(fd, old.bytes.data() + done, old.bytes.size() - done,
                  old.start + static_cast<off_t>(done));
  });
  if (ftruncate(fd, old.size) != 0) {
    // nothing more can be done: the write's failure is reported all the same
  }
  lseek(fd, old.start, SEEK_SET);
}

} // namespace

Outcome<Handle> PosixDos::open(std::string_view path, Access access) {
  if (access != Access::Read) {
    if (Status held = hold_for_writing(path); !held.ok()) {
      return failure<Handle>(held);
    }
  }
  Outcome<std::string> host = host_path_of(path);
  if (!host.ok()) {
    return failure<Handle>(host);
  }
  // A file opened to be written only is written whole from its start: one
  // that a link stands for is none, and the create that follows puts a new
  // file in the link's place. Writing through it would empty and fill
  // whatever it points to.
  if (access == Access::Write && is_link(host.value)) {
    return failure<Handle>(failed(DosError::FileNotFound));
  }
  struct stat info {};
  if (stat(host.value.c_str(), &info) != 0) {
    return failure<Handle>(failed(errno, CallKind::Other, DeviceClass::Disk));
  }
  // Only a regular file is a file here. Root may write anything; the
  // read-only attribute is kept all the same.
  if (!S_ISREG(info.st_mode) || (access != Access::Read && read_only(info))) {
    return failure<Handle>(failed(DosError::AccessDenied));
  }
  int flags = access == Access::Read    ? O_RDONLY
              : access == Access::Write ? O_WRONLY | O_NOFOLLOW
                                        : O_RDWR;
  // No O_CLOEXEC: a DOS handle is inherited by the commands a program starts.
  int fd = open_regular(host.value, flags);
  if (fd == not_regular) {
    return failure<Handle>(failed(DosError::AccessDenied));
  }
  if (fd < 0) {
    return failure<Handle>(failed(errno, CallKind::Other, DeviceClass::Disk));
  }
  // A file that another node's run made through a link after the hold
  // found none is held now, before anything is written to it.
  struct stat opened {};
  if (access != Access::Read && fstat(fd, &opened) == 0 &&
      !holds_.holds_file(opened.st_dev, opened.st_ino)) {
    if (Status held = hold_for_writing(path); !held.ok()) {
      ::close(fd);
      return failure<Handle>(held);
    }
  }
  return handle_of(fd, access, directory_of(host.value));
}

Outcome<Handle> PosixDos::create(std::string_view path, LinkRule links) {
  if (Status held = hold_for_writing(path, HoldLength::UntilReadBack, links);
      !held.ok()) {
    return failure<Handle>(held);
  }
  Outcome<ResolvedPath> where = resolve_directory(drives_, path);
  if (!where.ok()) {
    return failure<Handle>(failed(where.error));
  }
  std::optional<std::string> entry =
      find_entry(where.value.directory, where.value.last);
  // A new file gets the lower-case name a POSIX user expects.
  std::string host = join_host_path(
      where.value.directory, entry ? *entry : to_lower_ascii(where.value.last));
  struct stat info {};
  if (entry && attributes_of(host, info) &&
      (S_ISDIR(info.st_mode) || read_only(info))) {
    return failure<Handle>(failed(DosError::AccessDenied));
  }
  read_ahead_.before_create();
  // The new file takes the place of a link, and what the link points to is
  // left alone; a link put there meanwhile is refused, never followed. A
  // pipe, a device or a socket in the way is not even opened. A link that
  // is followed leads to the file, which another run may have made since
  // this one found none: that one is kept, not emptied.
  struct stat own {};
  bool through_link = false;
  if (entry && lstat(host.c_str(), &own) == 0) {
    through_link = S_ISLNK(own.st_mode) && links == LinkRule::Follow;
    if (S_ISLNK(own.st_mode) && !through_link && unlink(host.c_str()) != 0) {
      return failure<Handle>(
          failed(errno, CallKind::Create, DeviceClass::Disk));
    }
    if (!S_ISLNK(own.st_mode) && !S_ISREG(own.st_mode)) {
      return failure<Handle>(failed(DosError::AccessDenied));
    }
  }
  int fd = open_regular(host,
                        through_link ? O_CREAT | O_RDWR
                                     : O_CREAT | O_TRUNC | O_RDWR | O_NOFOLLOW,
                        0666);
  if (fd == not_regular) {
    return failure<Handle>(failed(DosError::AccessDenied));
  }
  if (fd < 0) {
    int number = errno;
    return failure<Handle>(
        failed(number, CallKind::Create, device_of_path(host)));
  }
  return handle_of(fd, Access::ReadWrite, where.value.directory);
}

Status PosixDos::close(Handle handle) {
  read_ahead_.before_close(handle);
  directories_.erase(handle);
  if (holds_.holds_files()) {
    release_after_reading(handle);
  }
  DeviceClass device = device_of_handle(handle);
  // After EINTR the descriptor is gone all the same.
  if (::close(handle) != 0 && errno != EINTR) {
    return failed(errno, CallKind::Close, device);
  }
  return {};
}

Outcome<std::size_t> PosixDos::read(Handle handle,
                                    std::span<std::uint8_t> buffer) {
  Outcome<std::size_t> result;
  if (std::optional<std::size_t> held = read_ahead_.read(handle, buffer)) {
    result.value = *held;
    return result;
  }
  ssize_t count = read_retrying(handle, buffer.data(), buffer.size());
  if (count < 0) {
    int number = errno;
    return failure<std::size_t>(
        failed(number, CallKind::Other, device_of_handle(handle)));
  }
  result.value = static_cast<std::size_t>(count);
  return result;
}

Outcome<std::size_t> PosixDos::write(Handle handle,
                                     std::span<const std::uint8_t> bytes) {
  read_ahead_.before_write();
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    return failure<std::size_t>(
        failed(errno, CallKind::Write, DeviceClass::Disk));
  }
  Outcome<std::size_t> result;
  if (bytes.empty()) {
    // A write of nothing sets the end of a file; a device has no end to set.
    if (!S_ISREG(info.st_mode)) {
      return result;
    }
    off_t here = lseek(handle, 0, SEEK_CUR);
    if (here < 0 || ftruncate(handle, here) != 0) {
      return failure<std::size_t>(
          failed(errno, CallKind::Write, DeviceClass::Disk));
    }
    return result;
  }
  std::optional<Overwritten> old;
  if (S_ISREG(info.st_mode)) {
    old = overwritten_by(handle, info.st_size, bytes.size());
    if (!old) {
      return failure<std::size_t>(
          failed(errno, CallKind::Write, DeviceClass::Disk));
    }
  }
  errno = 0;
  result.value = transfer_all(bytes.size(), [&](std::size_t done) {
    return ::write(handle, bytes.data() + done, bytes.size() - done);
  });
  if (result.value == bytes.size()) {
    return result;
  }
  int number = errno;
  // A record is written whole or not at all: a disk file keeps nothing of
  // a write that it could not take whole.
  if (old) {
    put_back(handle, *old);
    result.value = 0;
  }
  Status status;
  if (number != 0) {
    status = failed(number, CallKind::Write, device_of(info));
  }
  // Ok where the disk is full: what was stored is the count.
  return status.ok() ? result : failure<std::size_t>(status);
}

Outcome<std::uint64_t> PosixDos::seek(Handle handle, std::int64_t offset,
                                      SeekOrigin origin) {
  read_ahead_.before_seek(handle);
  static_assert(sizeof(off_t) == sizeof offset, "64-bit file positions");
  off_t position =
      lseek(handle, offset, origin == SeekOrigin::Start ? SEEK_SET : SEEK_END);
  if (position < 0) {
    int number = errno;
    return failure<std::uint64_t>(
        failed(number, CallKind::Other, device_of_handle(handle)));
  }
  Outcome<std::uint64_t> result;
  result.value = static_cast<std::uint64_t>(position);
  return result;
}

Outcome<DeviceInfo> PosixDos::device_info(Handle handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    return failure<DeviceInfo>(
        failed(errno, CallKind::Other, DeviceClass::Disk));
  }
  Outcome<DeviceInfo> result;
  if (isatty(handle)) {
    result.value = {true, true, true};
  } else if (S_ISCHR(info.st_mode)) {
    result.value.character_device = true;
  }
  return result;
}

Status PosixDos::commit(Handle handle) {
  if (fsync(handle) != 0) {
    // As for a close, which writes out too.
    return failed(errno, CallKind::Close, device_of_handle(handle));
  }
  // The file's entry: one this run created is on the disk only with its
  // directory.
  if (auto directory = directories_.find(handle);
      directory != directories_.end()) {
    if (int number = sync_directory(directory->second); number != 0) {
      return failed(number, CallKind::Close, DeviceClass::Disk);
    }
  }
  return {};
}

Outcome<FileIdentity> PosixDos::file_identity(Handle handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    return failure<FileIdentity>(
        failed(errno, CallKind::Other, DeviceClass::Disk));
  }
  auto nanoseconds = [](const timespec &time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 +
           time.tv_nsec;
  };
  Outcome<FileIdentity> result;
  result.value = {static_cast<std::uint64_t>(info.st_dev),
                  static_cast<std::uint64_t>(info.st_ino),
                  static_cast<std::uint64_t>(info.st_size),
                  nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
  return result;
}

} // namespace nocarrier::host::posix
