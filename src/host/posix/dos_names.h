// DOS names on a POSIX file system: DOS paths resolved case-insensitively
// to host paths.
#pragma once

#include "host/dos.h"
#include "host/posix/drive_map.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nocarrier::host::posix {

std::string join_host_path(std::string_view directory, std::string_view name);

// The names in a host directory in byte order, without "." and "..";
// empty when it cannot be read.
std::vector<std::string> directory_entries(const std::string &directory);

// The host name in the directory that the DOS component denotes: the entry
// of exactly that name, else the first in byte order that equals it with
// a to z upper-cased.
std::optional<std::string> find_entry(const std::string &directory,
                                      std::string_view component);

struct ResolvedPath {
  std::string directory; // host directory that holds the last component
  std::string last;      // the last component as given, never empty
};

// Resolves every component of the DOS path but the last. A missing or
// unusable directory, an unknown drive or an empty last component give
// DosError::PathNotFound.
Outcome<ResolvedPath> resolve_directory(const DriveMap &drives,
                                        std::string_view dos_path);

} // namespace nocarrier::host::posix
