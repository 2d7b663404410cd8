/*
 * Small helpers over stat, readlink, open, read and fsync that keep no state between calls.
 * Failure comes back as false, an empty optional, a negative result or an errno value; the
 * retrying calls repeat only on EINTR, so other errors reach the caller at once.
 */
#include "host/posix/native.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace nocarrier::host::posix {

DeviceClass device_of(const struct stat &info) {
  return S_ISCHR(info.st_mode) ? DeviceClass::Character : DeviceClass::Disk;
}

bool attributes_of(const std::string &path, struct stat &info) {
  // stat fails on a dangling link, and lstat then fills info from the link itself.
  return stat(path.c_str(), &info) == 0 || lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> directory_of_link_target(const std::string &path) {
  std::string at = path;
  struct stat info {};
  // As many links in a row as the kernel follows itself.
  for (int links = 0; lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
       ++links) {
    char target[PATH_MAX];
    ssize_t length = readlink(at.c_str(), target, sizeof target);
    // The 41st link in a row gives up, which also ends a loop; a completely filled buffer may hold
    // a cut-off target, which readlink does not report.
    if (links == 40 || length <= 0 ||
        static_cast<std::size_t>(length) == sizeof target)
      return std::nullopt;
    std::string next(target, static_cast<std::size_t>(length));
    if (next.front() != '/') {
      // With at as /a/b, target c becomes /a/c; without a slash, npos + 1 wraps to 0 and nothing
      // is prepended.
      next.insert(0, at, 0, at.find_last_of('/') + 1);
    }
    at = std::move(next);
  }
  if (at == path)
    return std::nullopt;
  std::string directory = at.substr(0, at.find_last_of('/') + 1);
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(directory.empty() ? "." : directory.c_str(), nullptr),
      &std::free);
  if (real == nullptr)
    return std::nullopt;
  return std::string(real.get());
}

bool read_only(const struct stat &info) {
  return (info.st_mode & S_IWUSR) == 0;
}

int open_retrying(const std::string &path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int sync_directory(const std::string &directory) {
  int fd = open_retrying(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  // errno is read before close can overwrite it.
  int number = fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return number;
}

ssize_t read_retrying(int fd, std::uint8_t *bytes, std::size_t count) {
  ssize_t got;
  do {
    got = ::read(fd, bytes, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

} // namespace nocarrier::host::posix
