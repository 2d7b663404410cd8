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
  std::string host;  // as getcwd gives it; empty when it cannot tell
  DriveNumber drive; // the drive it lies under, or the fallback
  bool under_drive = false;
  std::vector<std::string> components; // DOS form, below the drive's root
};

class DriveMap {
public:
  // The map as NOCARRIER_DRIVES gives it ("C=/;D=/srv/bbs"); nullptr for
  // the default, C: at the host's root.
  explicit DriveMap(const char *drives);

  // The canonical host directory of the drive; nullptr if unmapped.
  [[nodiscard]] const std::string *root(DriveNumber drive) const;
  [[nodiscard]] bool exists(DriveNumber drive) const;

  // The selected drive, else the one holding the working directory, else
  // the first mapped drive, else C:.
  [[nodiscard]] DriveNumber current() const;
  void select(DriveNumber drive);
  // The current drive is again the one that holds the working directory.
  void follow_working_directory() { selected_ = DriveNumber{0}; }

  [[nodiscard]] WorkingDirectory working_directory() const;

  // Drive 0 is the current drive.
  [[nodiscard]] Outcome<std::string> current_directory(DriveNumber drive) const;

  // What the map left out or cannot use: each entry of the setting that
  // maps no drive, each root that is no directory.
  [[nodiscard]] std::vector<std::string> faults() const;
  // The setting that keeps this map and maps the first free drive from D:
  // at the directory; none when every letter is taken.
  [[nodiscard]] std::optional<DriveSetting>
  setting_with(const std::string &directory) const;

private:
  std::array<std::optional<std::string>, 26> roots_;
  std::vector<std::string> ignored_; // the entries that map no drive
  DriveNumber selected_;             // 0: none selected
};

} // namespace nocarrier::host::posix
