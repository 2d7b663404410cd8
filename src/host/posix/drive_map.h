// Drive letters on a host without drives: each letter names a host
// directory, the current drive is the one that holds the working directory,
// and its current directory is where the working directory lies within it.
#pragma once

#include "host/dos.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nocarrier::host::posix {

// Where the host's working directory lies among the drives.
struct WorkingDirectory {
  std::string host;       // as getcwd gives it; empty when it cannot tell
  std::uint8_t drive = 0; // 1 = A; the drive it lies under, or the fallback
  bool under_drive = false;
  std::vector<std::string> components; // DOS form, below the drive's root
};

class DriveMap {
public:
  // The map as NOCARRIER_DRIVES gives it ("C=/;D=/srv/bbs"); nullptr for
  // the default, C: at the host's root.
  explicit DriveMap(const char *drives);

  // 1 = A. The canonical host directory of the drive; nullptr if unmapped.
  [[nodiscard]] const std::string *root(std::uint8_t number) const;
  [[nodiscard]] bool exists(std::uint8_t number) const;

  // 1 = A. The selected drive, else the one holding the working directory,
  // else the first mapped drive, else C:.
  [[nodiscard]] std::uint8_t current() const;
  void select(std::uint8_t number);

  [[nodiscard]] WorkingDirectory working_directory() const;

  // 1 = A; 0 is the current drive.
  [[nodiscard]] Outcome<std::string>
  current_directory(std::uint8_t number) const;

private:
  std::array<std::optional<std::string>, 26> roots_;
  std::uint8_t selected_ = 0;
};

} // namespace nocarrier::host::posix
