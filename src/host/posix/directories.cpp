// Drives and directories on the POSIX host.
#include "host/posix/dos.h"

#include "host/common/ascii.h"
#include "host/common/dos_name_rules.h"
#include "host/posix/dos_names.h"
#include "host/posix/native.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace nocarrier::host::posix {

DriveIndex PosixDos::current_drive() {
  return index_of(drives_.current());
}

void PosixDos::select_drive(DriveIndex drive) {
  drives_.select(number_of(drive));
}

bool PosixDos::drive_exists(DriveNumber drive) {
  return drives_.exists(drive);
}

Outcome<std::string> PosixDos::current_directory(DriveNumber drive) {
  Outcome<std::string> result = drives_.current_directory(drive);
  if (!result.ok()) {
    failed(result.error);
  }
  return result;
}

std::string PosixDos::host_working_directory() {
  return drives_.working_directory().host;
}

Status PosixDos::change_working_directory(std::string_view host_path) {
  if (chdir(std::string(host_path).c_str()) != 0) {
    return failed(errno == EACCES || errno == EPERM ? DosError::AccessDenied
                                                    : DosError::PathNotFound);
  }
  drives_.follow_working_directory();
  return {};
}

std::vector<std::string> PosixDos::drive_faults() {
  return drives_.faults();
}

Outcome<DriveSetting>
PosixDos::drive_setting_for(std::string_view dos_directory) {
  std::string directory = drives_.working_directory().host;
  if (!dos_directory.empty()) {
    // The directory as the last component's: resolved whole.
    Outcome<ResolvedPath> where =
        resolve_directory(drives_, std::string(dos_directory) + "X");
    if (!where.ok()) {
      return failure<DriveSetting>(failed(DosError::FileNotFound));
    }
    directory = where.value.directory;
  }
  if (char *real = realpath(directory.c_str(), nullptr)) {
    directory = real;
    std::free(real);
  }
  std::optional<DriveSetting> setting = drives_.setting_with(directory);
  if (directory.empty() || !setting) {
    return failure<DriveSetting>(failed(DosError::FileNotFound));
  }
  Outcome<DriveSetting> result;
  result.value = std::move(*setting);
  return result;
}

void PosixDos::reset_disk() {
  // Nothing: all processes share one page cache; commit syncs what must last.
}

Outcome<std::string> PosixDos::find_first(std::string_view pattern,
                                          SearchRecord &search) {
  search.pending.clear();
  Outcome<ResolvedPath> where = resolve_directory(drives_, pattern);
  if (!where.ok()) {
    return failure<std::string>(failed(where.error));
  }
  for (const std::string &name : directory_entries(where.value.directory)) {
    if (!valid_dos_name(name)) {
      continue; // DOS could not name it
    }
    std::string dos_name = to_upper_ascii(name);
    if (!matches_dos_pattern(where.value.last, dos_name)) {
      continue;
    }
    struct stat info {};
    std::string path = join_host_path(where.value.directory, name);
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      search.pending.push_back(std::move(dos_name));
    }
  }
  return first_match(search);
}

Status PosixDos::delete_file(std::string_view path) {
  Outcome<std::string> host = host_path_of(path);
  if (!host.ok()) {
    return host;
  }
  struct stat info {};
  if (!attributes_of(host.value, info)) {
    return failed(errno, CallKind::Other, DeviceClass::Disk);
  }
  if (S_ISDIR(info.st_mode) || read_only(info)) {
    return failed(DosError::AccessDenied);
  }
  if (unlink(host.value.c_str()) != 0) {
    return failed(errno, CallKind::Other, device_of(info));
  }
  return {};
}

// replace_file writes the new bytes beside the file a link leads to, of
// its name with ".new" added.
Outcome<std::string> PosixDos::left_over_replacement(std::string_view path) {
  Outcome<std::string> left = real_host_path(path);
  if (!left.ok()) {
    return left;
  }
  left.value += ".new";
  struct stat info {};
  if (lstat(left.value.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return failure<std::string>(failed(DosError::FileNotFound));
  }
  return left;
}

Status PosixDos::remove_left_over_replacement(std::string_view path) {
  Outcome<std::string> left = left_over_replacement(path);
  if (!left.ok()) {
    return left;
  }
  if (unlink(left.value.c_str()) != 0) {
    return failed(errno, CallKind::Other, DeviceClass::Disk);
  }
  return {};
}

Outcome<std::string> PosixDos::real_host_path(std::string_view dos_path) {
  Outcome<std::string> host = host_path_of(dos_path);
  if (!host.ok()) {
    return host;
  }
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(host.value.c_str(), nullptr), &std::free);
  if (real == nullptr) {
    return failure<std::string>(
        failed(errno, CallKind::Other, DeviceClass::Disk));
  }
  host.value = real.get();
  return host;
}

Status PosixDos::replace_file(std::string_view path,
                              std::span<const std::uint8_t> bytes) {
  Outcome<std::string> real = real_host_path(path);
  struct stat info {};
  if (!real.ok()) {
    return real;
  }
  if (stat(real.value.c_str(), &info) != 0) {
    return failed(errno, CallKind::Other, DeviceClass::Disk);
  }
  if (!S_ISREG(info.st_mode) || read_only(info)) {
    return failed(DosError::AccessDenied);
  }
  if (info.st_nlink > 1) {
    return failed(DosError::InvalidFunction);
  }
  read_ahead_.before_create(); // of the new file in the old one's place
  std::string target = real.value;
  std::string temporary = target + ".new";
  // Made anew, never reached through what stands in its place.
  unlink(temporary.c_str());
  int fd = open_retrying(
      temporary, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return failed(errno, CallKind::Create, DeviceClass::Disk);
  }
  // The new file is the old one's in everything but its bytes; an owner
  // that cannot be given (not root) stays the one who runs this.
  bool written = fchmod(fd, info.st_mode & 07777) == 0;
  if (fchown(fd, info.st_uid, info.st_gid) != 0) {
    // kept as created
  }
  for (std::size_t done = 0; written && done < bytes.size();) {
    ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count == 0) {
      errno = ENOSPC; // nothing stored: no room
    }
    written = count > 0;
    done += written ? static_cast<std::size_t>(count) : 0;
  }
  written = written && fsync(fd) == 0;
  int number = errno;
  written = ::close(fd) == 0 && written;
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    number = written ? errno : number;
    unlink(temporary.c_str());
    // A write that stopped short: the disk is full.
    Status status = failed(number, CallKind::Write, DeviceClass::Disk);
    return status.ok() ? failed(DosError::DiskFull) : status;
  }
  // The rename itself reaches the disk with its directory.
  sync_directory(target.substr(0, target.find_last_of('/') + 1));
  return {};
}

Status PosixDos::rename_file(std::string_view from, std::string_view to) {
  if (Status held = hold_for_writing(to); !held.ok()) {
    return held;
  }
  Outcome<std::string> source = host_path_of(from);
  if (!source.ok()) {
    return source;
  }
  Outcome<ResolvedPath> where = resolve_directory(drives_, to);
  if (!where.ok()) {
    return failed(where.error);
  }
  // The directory is held, so the name cannot come into being between the
  // look and the rename.
  if (find_entry(where.value.directory, where.value.last)) {
    return failed(DosError::AccessDenied);
  }
  std::string target =
      join_host_path(where.value.directory, to_lower_ascii(where.value.last));
  if (::rename(source.value.c_str(), target.c_str()) != 0) {
    return failed(errno, CallKind::Other, DeviceClass::Disk);
  }
  // The new name is on the disk only with its directory.
  if (int number = sync_directory(where.value.directory); number != 0) {
    return failed(number, CallKind::Close, DeviceClass::Disk);
  }
  return {};
}

} // namespace nocarrier::host::posix
