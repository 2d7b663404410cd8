// What the files of the POSIX host share of the system calls beneath them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace nocarrier::host::posix {

// read, again after a signal that came first.
ssize_t read_retrying(int fd, std::uint8_t *bytes, std::size_t count);

} // namespace nocarrier::host::posix
