/*
 * Turns a name as typed into a full path and compares such paths with those of the open files. The
 * conversion settles the drive first, then puts the drive's current directory in front of a
 * relative name, and then copies the name byte by byte while it shapes each component to 8.3 and
 * resolves dots. It reports failure as a number, which the raising form passes on. The conflict
 * tests compare text exactly, so they need a path already converted.
 */
#include "textio/names.h"

#include "host/common/ascii.h"
#include "textio/files.h"

#include <algorithm>

namespace nocarrier {

namespace {

bool is_separator(unsigned char c) {
  return c == '\\' || c == '/';
}

bool is_forbidden(unsigned char c) {
  return c < 0x20 || c == '"' ||
         std::string_view("+,:;<=>[]|").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

// Takes the "." or ".." component that starts at `start` and ends the path
// out of it, ".." with the component before it. False for ".." at the root.
bool resolve_dots(std::string &path, std::size_t start) {
  std::string_view component = std::string_view(path).substr(start);
  if (component == ".") {
    path.erase(start);
  } else if (component == "..") {
    // The root, such as C:\, takes 3 characters, so a component starting at 3 has no parent.
    if (start <= 3)
      return false; // nothing above the root
    std::size_t before = path.find_last_of("\\/", start - 2);
    path.erase(before + 1);
  }
  return true;
}

NameConversion failed(FailureNumber failure) {
  return {{}, failure};
}

} // namespace

NameConversion convert_name(std::string_view name) {
  host::Dos &d = dos();
  NameConversion result;
  std::string &path = result.path.text;

  std::size_t i = 0;
  unsigned char letter = 0;
  if (name.size() >= 2 && name[1] == ':') {
    letter = static_cast<unsigned char>(host::to_upper_ascii(name[0]));
    i = 2;
  } else {
    letter = static_cast<unsigned char>('A' + d.current_drive().value);
  }
  // Drives count from 1 here, 'A' (65) giving 1, while the current drive above counts from 0. '@'
  // would give 0, which is refused below.
  host::DriveNumber drive{static_cast<std::uint8_t>(letter - 64)};
  if (drive.value == 0 || !d.drive_exists(drive))
    return failed(DeviceUnavailable);
  path += static_cast<char>(letter);
  path += ':';

  // A name that is empty after its drive also lands here and becomes the current directory itself.
  if (i == name.size() || !is_separator(static_cast<unsigned char>(name[i]))) {
    auto directory = d.current_directory(drive);
    if (!directory.ok())
      return failed(critical_or(directory, DeviceUnavailable));
    path += '\\';
    path += directory.value;
    if (path.back() != '\\')
      path += '\\';
    // Needed here because the loop tests the length only when it adds a character, and the name
    // may have none left.
    if (path.size() > max_full_path_length)
      return failed(BadFileName);
  }

  // The component being built: where it starts, and its 8.3 shape so far.
  std::size_t start = path.size();
  bool dots = false;  // it begins with "."
  int base = 0;       // characters before its "."
  int extension = -1; // characters after its ".", -1 before any "."
  bool wildcard = false;

  for (; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(host::to_upper_ascii(name[i]));
    path += static_cast<char>(c);
    // Tested before the 8.3 shaping, so a character that would be dropped still counts.
    if (path.size() > max_full_path_length)
      return failed(BadFileName);
    if (is_separator(c)) {
      if (dots) {
        path.pop_back(); // goes with the "." or ".." component
        if (!resolve_dots(path, start))
          return failed(BadFileName);
      }
      start = path.size();
      dots = false;
      base = 0;
      extension = -1;
      wildcard = false;
    } else if (dots) {
      // Only "." and "..": a third dot or anything after the dots is bad.
      if (c != '.' || path.size() - start > 2)
        return failed(BadFileName);
    } else if (c == '.') {
      // The dot is already in the path, so it opens the component when nothing lies between it and
      // start.
      if (path.size() - 1 == start)
        dots = true;
      else if (extension >= 0)
        return failed(BadFileName);
      else
        extension = 0;
    } else if (is_forbidden(c)) {
      return failed(BadFileName);
    } else {
      // LONGFILENAME becomes LONGFILE.NAM: the dot goes in before the N just added, and the final
      // E is dropped. A dot typed later in that component is then a second one and fails.
      if (extension < 0 && base == 8) {
        // A ninth character begins the extension.
        path.insert(path.size() - 1, 1, '.');
        if (path.size() > max_full_path_length)
          return failed(BadFileName);
        extension = 0;
      }
      if (extension < 0) {
        ++base;
      } else if (extension == 3) {
        path.pop_back(); // the extension is full: dropped
        // Skips the wildcard test too, so a dropped * or ? does not mark the path.
        continue;
      } else {
        ++extension;
      }
      wildcard = wildcard || c == '*' || c == '?';
    }
  }
  if (dots && !resolve_dots(path, start))
    return failed(BadFileName);
  result.path.last_component = std::min(start, path.size());
  result.path.wildcard = wildcard;
  return result;
}

FullPath make_full_path(std::string_view name, ReportSite where) {
  NameConversion conversion = convert_name(name);
  if (conversion.failure != NoFailure)
    raise_failure(conversion.failure, where);
  return conversion.path;
}

bool is_open_in_conflict(std::string_view full_path,
                         std::initializer_list<OpenMode> shareable) {
  // With an empty shareable list, a file open under the path in any mode is a conflict.
  return std::any_of(open_files().begin(), open_files().end(),
                     [&](const OpenFile &file) {
                       return file.full_path == full_path &&
                              std::find(shareable.begin(), shareable.end(),
                                        file.mode) == shareable.end();
                     });
}

void check_not_open(std::string_view full_path,
                    std::initializer_list<OpenMode> shareable,
                    ReportSite where) {
  if (is_open_in_conflict(full_path, shareable))
    raise_failure(FileAlreadyOpen, where);
}

} // namespace nocarrier
