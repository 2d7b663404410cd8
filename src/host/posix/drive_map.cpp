/*
 * Keeps which host directory stands for each drive letter, as read from a setting such as
 * "C=/dos;D=/srv". The constructor fills the roots and sets malformed entries aside for faults to
 * report. The working directory is asked of the system at each call and matched against the roots,
 * which gives the current drive until select has chosen one. Roots are compared as text, so they
 * are stored in canonical form.
 */
#include "host/posix/drive_map.h"

#include "host/common/ascii.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace nocarrier::host::posix {

namespace {

int drive_index(char letter) {
  letter = to_upper_ascii(letter);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

// getcwd is canonical, so a root is compared in its canonical form; one that
// does not exist (yet) keeps the form it was given.
std::string canonical_root(std::string root) {
  // Done by hand because realpath fails for a missing root, and below expects no trailing slash
  // except in "/" itself.
  while (root.size() > 1 && root.back() == '/') {
    root.pop_back();
  }
  if (char *real = realpath(root.c_str(), nullptr)) {
    root = real;
    std::free(real);
  }
  return root;
}

// Empty when getcwd fails for any reason but a short buffer, which is doubled and tried again.
std::string host_working_directory() {
  std::string buffer(PATH_MAX, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// The part of path below root, or nullopt when root does not hold it.
std::optional<std::string_view> below(std::string_view path,
                                      std::string_view root) {
  if (path.empty() || path.front() != '/') {
    return std::nullopt;
  }
  if (root == "/") {
    return path.substr(1);
  }
  if (!path.starts_with(root)) {
    return std::nullopt;
  }
  std::string_view rest = path.substr(root.size());
  if (rest.empty()) {
    return rest;
  }
  // The match must end at a component: root /dos holds /dos/games but not /dosbox.
  if (rest.front() != '/') {
    return std::nullopt;
  }
  return rest.substr(1);
}

} // namespace

// Without a setting, C: is the whole file system; with one, only the drives it names are mapped.
DriveMap::DriveMap(const char *drives) {
  if (drives == nullptr) {
    roots_[2] = "/";
    return;
  }
  std::string_view rest = drives;
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{}
                                         : rest.substr(end + 1);
    // A malformed entry leaves its drive unmapped rather than guessing.
    int index = entry.empty() ? -1 : drive_index(entry[0]);
    // The size test comes first, so that the characters after the letter can be read. An empty
    // entry, as a doubled semicolon leaves, is skipped without being reported.
    if (entry.size() < 3 || entry[1] != '=' || entry[2] != '/' || index < 0) {
      if (!entry.empty()) {
        ignored_.emplace_back(entry);
      }
      continue;
    }
    // A later entry for the same letter replaces the earlier one.
    roots_[index] = canonical_root(std::string(entry.substr(2)));
  }
}

// Drive numbers count from 1 for A:, so 0 has no root here. The pointer leads into the map itself.
const std::string *DriveMap::root(DriveNumber drive) const {
  std::size_t index = index_of(drive).value;
  if (drive.value < 1 || index >= roots_.size() || !roots_[index]) {
    return nullptr;
  }
  return &*roots_[index];
}

// Asked of the file system each time, so a root made or removed later counts at once.
bool DriveMap::exists(DriveNumber drive) const {
  const std::string *path = root(drive);
  struct stat info {};
  return path != nullptr && stat(path->c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

DriveNumber DriveMap::current() const {
  if (selected_.value != 0) {
    return selected_;
  }
  return working_directory().drive;
}

// A drive that does not exist is ignored, and the earlier choice stays.
void DriveMap::select(DriveNumber drive) {
  if (exists(drive)) {
    selected_ = drive;
  }
}

WorkingDirectory DriveMap::working_directory() const {
  WorkingDirectory result;
  result.host = host_working_directory();
  std::size_t longest = 0;
  std::string_view inside;
  for (std::size_t index = 0; index < roots_.size(); ++index) {
    DriveNumber number{static_cast<std::uint8_t>(index + 1)};
    const std::string *path = root(number);
    if (path == nullptr) {
      continue;
    }
    if (result.drive.value == 0) {
      result.drive = number; // the fallback: the first mapped drive
    }
    std::optional<std::string_view> rest = below(result.host, *path);
    // The deepest root wins: with C=/dos and D=/dos/games, /dos/games/x is on D: with the
    // component X. Of two equal roots, the lower letter stays.
    if (rest && (!result.under_drive || path->size() > longest)) {
      longest = path->size();
      inside = *rest;
      result.drive = number;
      result.under_drive = true;
    }
  }
  if (result.drive.value == 0) {
    result.drive = DriveNumber{3}; // C:
  }
  // inside is a view of result.host, which must stay unchanged until this loop is done. Components
  // are upper-cased, as resolve_directory compares them with upper-cased names.
  while (!inside.empty()) {
    std::size_t end = inside.find('/');
    result.components.push_back(to_upper_ascii(inside.substr(0, end)));
    inside = end == std::string_view::npos ? std::string_view{}
                                           : inside.substr(end + 1);
  }
  return result;
}

Outcome<std::string> DriveMap::current_directory(DriveNumber drive) const {
  Outcome<std::string> result;
  if (drive.value == 0) {
    drive = current();
  }
  WorkingDirectory here = working_directory();
  // The working directory may lie under no root; its drive is then only the fallback and has no
  // current directory to give.
  if (!exists(drive) || (drive == here.drive && !here.under_drive)) {
    result.error = DosError::InvalidDrive;
    return result;
  }
  // Any other drive that exists is at its root, which is the empty string. The path has no leading
  // backslash: GAMES\X.
  if (drive == here.drive) {
    for (const std::string &component : here.components) {
      if (!result.value.empty()) {
        result.value += '\\';
      }
      result.value += component;
    }
  }
  return result;
}

std::vector<std::string> DriveMap::faults() const {
  std::vector<std::string> faults;
  for (const std::string &entry : ignored_) {
    faults.push_back("NOCARRIER_DRIVES: \"" + entry +
                     "\" maps no drive (each entry is a letter, =, and an "
                     "absolute directory, with ; between entries)");
  }
  for (std::size_t index = 0; index < roots_.size(); ++index) {
    DriveNumber number{static_cast<std::uint8_t>(index + 1)};
    const std::string *path = root(number);
    if (path != nullptr && !exists(number)) {
      faults.push_back("NOCARRIER_DRIVES: drive " +
                       std::string(1, static_cast<char>('A' + index)) +
                       ": is " + *path + ", which is no directory");
    }
  }
  return faults;
}

// Builds the present setting with one more drive for directory, at the first unmapped letter from
// D: on. C=/dos and /srv/bbs give NOCARRIER_DRIVES='C=/dos;D=/srv/bbs'. With no such letter left,
// the result is nullopt.
std::optional<DriveSetting>
DriveMap::setting_with(const std::string &directory) const {
  std::optional<DriveSetting> result;
  // A directory whose path the setting or the shell would cut has none.
  if (directory.find_first_of(";'") != std::string::npos) {
    return result;
  }
  std::string setting;
  for (std::size_t index = 0; index < roots_.size(); ++index) {
    if (!roots_[index]) {
      // Index 3 is D:, so A:, B: and C: are passed over even when unmapped.
      if (!result && index >= 3) {
        result = DriveSetting{directory, static_cast<char>('A' + index), {}};
      }
      continue;
    }
    setting += (setting.empty() ? "" : ";") +
               std::string(1, static_cast<char>('A' + index)) + "=" +
               *roots_[index];
  }
  // The new entry goes last, whatever its letter, since the constructor takes entries in any
  // order.
  if (result) {
    setting += (setting.empty() ? "" : ";") + std::string(1, result->letter) +
               "=" + directory;
    result->setting = "NOCARRIER_DRIVES='" + setting + "'";
  }
  return result;
}

} // namespace nocarrier::host::posix
