// What the services of the POSIX host share: the drive map and Ctrl-C at
// the start, failures, host paths, handles and the holds.
#include "host/posix/dos.h"

#include "host/common/ascii.h"
#include "host/posix/dos_names.h"
#include "host/posix/error_table.h"
#include "host/posix/native.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nocarrier::host::posix {

bool at_default(int number) {
  struct sigaction current {};
  sigaction(number, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

PosixDos::PosixDos() : drives_(std::getenv("NOCARRIER_DRIVES")) {
  ctrl_c_checking_ = at_default(SIGINT);
  write_signals();
  log_socket_ = open_log_socket();
}

std::span<const int> PosixDos::write_signals() {
  // A write that cannot be made fails, as under DOS, and never ends the
  // process half way through a record or before its report is logged: a
  // pipe whose reader has gone (a BBS that hung up) and a file at its size
  // limit (ulimit -f) give an error. Once for the process, which may make
  // more than one host.
  static const auto taken = [] {
    std::pair<std::array<int, 2>, std::size_t> signals{};
    for (int number : {SIGPIPE, SIGXFSZ}) {
      if (at_default(number)) {
        signal(number, SIG_IGN);
        signals.first.at(signals.second++) = number;
      }
    }
    return signals;
  }();
  return {taken.first.data(), taken.second};
}

Status PosixDos::failed(int number, CallKind call, DeviceClass device) {
  return failed(dos_failure(number, call, device));
}

Outcome<std::string> PosixDos::host_path_of(std::string_view dos_path) {
  Outcome<ResolvedPath> where = resolve_directory(drives_, dos_path);
  if (!where.ok()) {
    return failure<std::string>(failed(where.error));
  }
  std::optional<std::string> entry =
      find_entry(where.value.directory, where.value.last);
  if (!entry) {
    return failure<std::string>(failed(DosError::FileNotFound));
  }
  Outcome<std::string> result;
  result.value = join_host_path(where.value.directory, *entry);
  return result;
}

Outcome<std::string> PosixDos::host_path(std::string_view dos_path) {
  // A path that ends in a backslash names its directory.
  bool directory =
      !dos_path.empty() && (dos_path.back() == '\\' || dos_path.back() == ':');
  Outcome<ResolvedPath> where = resolve_directory(
      drives_, directory ? std::string(dos_path) + "X" : dos_path);
  if (!where.ok()) {
    return failure<std::string>(failed(where.error));
  }
  if (directory) {
    Outcome<std::string> result;
    result.value = where.value.directory;
    return result;
  }
  std::optional<std::string> entry =
      find_entry(where.value.directory, where.value.last);
  Outcome<std::string> result;
  // Where a create would make it: in lower case.
  result.value = join_host_path(
      where.value.directory, entry ? *entry : to_lower_ascii(where.value.last));
  return result;
}

// A DOS handle has 16 bits.
Outcome<Handle> PosixDos::handle_of(int fd, Access access,
                                    const std::string &directory) {
  if (fd > 0xFFFF) {
    ::close(fd);
    return failure<Handle>(failed(DosError::TooManyOpenFiles));
  }
  Outcome<Handle> result;
  result.value = static_cast<Handle>(fd);
  read_ahead_.opened(result.value, access);
  directories_[result.value] = directory;
  return result;
}

Status PosixDos::hold_for_writing(std::string_view dos_path, HoldLength length,
                                  LinkRule links) {
  Outcome<ResolvedPath> where = resolve_directory(drives_, dos_path);
  if (!where.ok()) {
    return {}; // the open or create that follows reports it
  }
  std::optional<std::string> entry =
      find_entry(where.value.directory, where.value.last);
  std::string path =
      entry ? join_host_path(where.value.directory, *entry) : std::string();
  // Directories before files, in every run: the directory of the file a
  // link leads to between the two, so that no two runs wait for each other.
  bool held = holds_.hold_directory(where.value.directory);
  if (held && links == LinkRule::Follow && entry) {
    if (std::optional<std::string> target = directory_of_link_target(path)) {
      held = holds_.hold_directory(*target);
    }
  }
  held = held && (length == HoldLength::UntilEnd
                      ? holds_.hold_until_end(where.value.directory, path)
                      : holds_.hold_for_writing(where.value.directory, path));
  if (held) {
    return {};
  }
  // What DOS gives for a file that another program holds locked.
  Status refused;
  refused.error = DosError::AccessDenied;
  return failed(DosFailure{refused, DosError::SharingViolation});
}

Status PosixDos::hold(std::string_view path) {
  return hold_for_writing(path, HoldLength::UntilEnd, LinkRule::Follow);
}

std::vector<std::string> PosixDos::unheld_files() {
  return holds_.take_unlocked();
}

void PosixDos::release_after_reading(Handle handle) {
  struct stat info {};
  int flags = fcntl(handle, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY &&
      fstat(handle, &info) == 0) {
    holds_.release_after_reading(info.st_dev, info.st_ino);
  }
}

void PosixDos::before_program_start() {
  read_ahead_.before_program_start();
}

PosixDos &system_posix_dos() {
  static PosixDos dos;
  return dos;
}

} // namespace nocarrier::host::posix

namespace nocarrier::host {

Dos &system_dos() {
  return posix::system_posix_dos();
}

} // namespace nocarrier::host
