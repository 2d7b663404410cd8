#include "host/posix/native.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nocarrier::host::posix {

DeviceClass device_of(const struct stat &info) {
  return S_ISCHR(info.st_mode) ? DeviceClass::Character : DeviceClass::Disk;
}

bool attributes_of(const std::string &path, struct stat &info) {
  return stat(path.c_str(), &info) == 0 || lstat(path.c_str(), &info) == 0;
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
