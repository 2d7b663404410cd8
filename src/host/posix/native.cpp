#include "host/posix/native.h"

#include <cerrno>
#include <unistd.h>

namespace nocarrier::host::posix {

ssize_t read_retrying(int fd, std::uint8_t *bytes, std::size_t count) {
  ssize_t got;
  do {
    got = ::read(fd, bytes, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

} // namespace nocarrier::host::posix
