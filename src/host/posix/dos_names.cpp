/*
 * Turns DOS paths into host paths by looking names up in the real directories. resolve_directory
 * takes off the drive letter, cuts the rest at its separators and walks it one directory at a
 * time, with find_entry choosing the host entry for each component. The last component comes back
 * unresolved, so a caller can look it up or create it. No result is kept between calls.
 */
#include "host/posix/dos_names.h"

#include "host/common/ascii.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace nocarrier::host::posix {

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_directory(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Calls visit with the name of every entry of directory but . and ..; a
// directory that cannot be read has none.
template <typename Visit>
void visit_entries(const std::string &directory, Visit visit) {
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) {
    return;
  }
  while (dirent *entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      visit(name);
    }
  }
  closedir(dir);
}

} // namespace

std::string join_host_path(std::string_view directory, std::string_view name) {
  std::string path(directory);
  // The root directory already ends in a slash: "/" and "X" give "/X", not "//X".
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

std::vector<std::string> directory_entries(const std::string &directory) {
  std::vector<std::string> names;
  visit_entries(directory,
                [&](std::string_view name) { names.emplace_back(name); });
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> find_entry(const std::string &directory,
                                      std::string_view component) {
  struct stat info {};
  // lstat finds a link even when its target is gone. It also finds "." and "..", which
  // visit_entries leaves out, so they work as components.
  if (lstat(join_host_path(directory, component).c_str(), &info) == 0) {
    return std::string(component);
  }
  // Of the names that differ only in case, the first in sorted order, as a
  // scan of the sorted entries would find it; without sorting them all.
  std::string wanted = to_upper_ascii(component);
  std::optional<std::string> first;
  visit_entries(directory, [&](std::string_view name) {
    // For "readme" beside "Readme" and "README", the result is "README", the smaller in byte
    // order, whichever readdir gives first.
    if (name.size() == wanted.size() && (!first || name < *first) &&
        to_upper_ascii(name) == wanted) {
      first = name;
    }
  });
  return first;
}

Outcome<ResolvedPath> resolve_directory(const DriveMap &drives,
                                        std::string_view dos_path) {
  Outcome<ResolvedPath> result;
  result.error = DosError::PathNotFound;

  DriveNumber drive = drives.current();
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    char letter = to_upper_ascii(dos_path[0]);
    if (letter < 'A' || letter > 'Z') {
      return result;
    }
    drive = DriveNumber{static_cast<std::uint8_t>(letter - 'A' + 1)};
    dos_path.remove_prefix(2);
  }
  bool absolute = !dos_path.empty() && is_separator(dos_path.front());
  if (absolute) {
    dos_path.remove_prefix(1);
  }
  std::vector<std::string> components;
  // "A\B" gives "A" and "B"; "A\" gives "A" and an empty last component, which is refused below.
  for (;;) {
    auto end = std::find_if(dos_path.begin(), dos_path.end(), is_separator);
    components.emplace_back(dos_path.begin(), end);
    if (end == dos_path.end()) {
      break;
    }
    dos_path.remove_prefix(end - dos_path.begin() + 1);
  }
  std::string last = std::move(components.back());
  components.pop_back();
  // Must come before the root is dereferenced, as an unmapped drive has a null root.
  if (last.empty() || !drives.exists(drive)) {
    return result;
  }

  // The current directory is taken from the working directory itself, in
  // its real case; everything else is looked up from the drive's root.
  WorkingDirectory here = drives.working_directory();
  std::string directory = *drives.root(drive);
  std::size_t first = 0;
  if (drive == here.drive && !absolute) {
    directory = here.host.empty() ? "." : here.host;
  } else if (drive == here.drive && here.under_drive &&
             here.components.size() <= components.size() &&
             std::equal(here.components.begin(), here.components.end(),
                        components.begin(), [](const auto &cwd, auto &given) {
                          return cwd == to_upper_ascii(given);
                        })) {
    directory = here.host;
    first = here.components.size();
  }
  // An empty component, as in "A\\B", is refused here: find_entry would take it for the directory
  // itself.
  for (std::size_t i = first; i < components.size(); ++i) {
    std::optional<std::string> entry =
        components[i].empty() ? std::nullopt
                              : find_entry(directory, components[i]);
    if (!entry) {
      return result;
    }
    directory = join_host_path(directory, *entry);
    if (!is_directory(directory)) {
      return result;
    }
  }
  result.error = DosError::None;
  result.value = {std::move(directory), std::move(last)};
  return result;
}

} // namespace nocarrier::host::posix
