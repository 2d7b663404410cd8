// What the files of the POSIX host share of the system calls beneath them.
#pragma once

#include "host/dos.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace nocarrier::host::posix {

// Whether the signal is at its default disposition, as the process was
// started with it or put back since.
bool at_default(int number);

// The device class a critical error on this file names.
DeviceClass device_of(const struct stat &info);

// The attributes DOS would see: a symbolic link shows what it points to,
// one that points nowhere shows itself.
bool attributes_of(const std::string &path, struct stat &info);

// Of a symbolic link, the directory of the file it leads to, where that
// file need not exist yet; no value for anything else, and for a link that
// leads into no directory.
std::optional<std::string> directory_of_link_target(const std::string &path);

// The read-only attribute: the owner may not write.
bool read_only(const struct stat &info);

// Syncs the directory, so that the entries made or renamed in it are on
// the disk: the errno of a sync that failed, else 0 (also where the
// directory cannot be opened to be synced).
int sync_directory(const std::string &directory);

// open and read, again after a signal that came first.
int open_retrying(const std::string &path, int flags, mode_t mode = 0);
ssize_t read_retrying(int fd, std::uint8_t *bytes, std::size_t count);

} // namespace nocarrier::host::posix
