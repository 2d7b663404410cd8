#include "host/posix/dos.h"

#include "host/common/ascii.h"
#include "host/common/dos_name_rules.h"
#include "host/posix/dos_names.h"
#include "host/posix/native.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace nocarrier::host::posix {

namespace {

DeviceClass device_of(const struct stat &info) {
  return S_ISCHR(info.st_mode) ? DeviceClass::Character : DeviceClass::Disk;
}

DeviceClass device_of_handle(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? device_of(info) : DeviceClass::Disk;
}

DeviceClass device_of_path(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? device_of(info) : DeviceClass::Disk;
}

// The attributes DOS would see: a symbolic link shows what it points to,
// one that points nowhere shows itself.
bool attributes_of(const std::string &path, struct stat &info) {
  return stat(path.c_str(), &info) == 0 || lstat(path.c_str(), &info) == 0;
}

bool read_only(const struct stat &info) {
  return (info.st_mode & S_IWUSR) == 0;
}

int open_retrying(const std::string &path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A descriptor of anything but a regular file is closed at once and
// stands for it: a pipe, a device or a socket may be put in a file's place
// at any time, and none is read, written or waited for.
constexpr int not_regular = -2;

// Opens without waiting for the other end of a pipe or for a device, and
// keeps the descriptor of a regular file only; otherwise -1 with errno, or
// not_regular.
int open_regular(const std::string &path, int flags, mode_t mode = 0) {
  int fd = open_retrying(path, flags | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) {
    return fd;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return not_regular;
  }
  // Waiting as usual from here, for this program and the commands that
  // inherit the handle.
  fcntl(fd, F_SETFL, flags);
  return fd;
}

bool is_link(const std::string &path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

PosixDos::PosixDos() : drives_(std::getenv("NOCARRIER_DRIVES")) {
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  ctrl_c_checking_ =
      (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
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

// A DOS handle has 16 bits.
Outcome<Handle> PosixDos::handle_of(int fd, Access access) {
  if (fd > 0xFFFF) {
    ::close(fd);
    return failure<Handle>(failed(DosError::TooManyOpenFiles));
  }
  Outcome<Handle> result;
  result.value = static_cast<Handle>(fd);
  read_ahead_.opened(result.value, access);
  return result;
}

Status PosixDos::hold_for_writing(std::string_view dos_path) {
  Outcome<ResolvedPath> where = resolve_directory(drives_, dos_path);
  if (!where.ok()) {
    return {}; // the open or create that follows reports it
  }
  std::optional<std::string> entry =
      find_entry(where.value.directory, where.value.last);
  std::string path =
      entry ? join_host_path(where.value.directory, *entry) : std::string();
  if (holds_.hold_for_writing(where.value.directory, path)) {
    return {};
  }
  // What DOS gives for a file that another program holds locked.
  Status refused;
  refused.error = DosError::AccessDenied;
  return failed(DosFailure{refused, DosError::SharingViolation});
}

void PosixDos::release_after_reading(Handle handle) {
  struct stat info {};
  int flags = fcntl(handle, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY &&
      fstat(handle, &info) == 0) {
    holds_.release_after_reading(info.st_dev, info.st_ino);
  }
}

Outcome<Handle> PosixDos::open(std::string_view path, Access access) {
  if (access != Access::Read) {
    if (Status held = hold_for_writing(path); !held.ok()) {
      return failure<Handle>(held);
    }
  }
  Outcome<std::string> host = host_path_of(path);
  if (!host.ok()) {
    return failure<Handle>(host);
  }
  // A file opened to be written only is written whole from its start: one
  // that a link stands for is none, and the create that follows puts a new
  // file in the link's place. Writing through it would empty and fill
  // whatever it points to.
  if (access == Access::Write && is_link(host.value)) {
    return failure<Handle>(failed(DosError::FileNotFound));
  }
  struct stat info {};
  if (stat(host.value.c_str(), &info) != 0) {
    return failure<Handle>(failed(errno, CallKind::Other, DeviceClass::Disk));
  }
  // Only a regular file is a file here. Root may write anything; the
  // read-only attribute is kept all the same.
  if (!S_ISREG(info.st_mode) || (access != Access::Read && read_only(info))) {
    return failure<Handle>(failed(DosError::AccessDenied));
  }
  int flags = access == Access::Read    ? O_RDONLY
              : access == Access::Write ? O_WRONLY | O_NOFOLLOW
                                        : O_RDWR;
  // No O_CLOEXEC: a DOS handle is inherited by the commands a program starts.
  int fd = open_regular(host.value, flags);
  if (fd == not_regular) {
    return failure<Handle>(failed(DosError::AccessDenied));
  }
  if (fd < 0) {
    return failure<Handle>(failed(errno, CallKind::Other, DeviceClass::Disk));
  }
  return handle_of(fd, access);
}

Outcome<Handle> PosixDos::create(std::string_view path) {
  if (Status held = hold_for_writing(path); !held.ok()) {
    return failure<Handle>(held);
  }
  Outcome<ResolvedPath> where = resolve_directory(drives_, path);
  if (!where.ok()) {
    return failure<Handle>(failed(where.error));
  }
  std::optional<std::string> entry =
      find_entry(where.value.directory, where.value.last);
  // A new file gets the lower-case name a POSIX user expects.
  std::string host = join_host_path(
      where.value.directory, entry ? *entry : to_lower_ascii(where.value.last));
  struct stat info {};
  if (entry && attributes_of(host, info) &&
      (S_ISDIR(info.st_mode) || read_only(info))) {
    return failure<Handle>(failed(DosError::AccessDenied));
  }
  read_ahead_.before_create();
  // The new file takes the place of a link, and what the link points to is
  // left alone; a link put there meanwhile is refused, never followed. A
  // pipe, a device or a socket in the way is not even opened.
  struct stat own {};
  if (entry && lstat(host.c_str(), &own) == 0) {
    if (S_ISLNK(own.st_mode) && unlink(host.c_str()) != 0) {
      return failure<Handle>(
          failed(errno, CallKind::Create, DeviceClass::Disk));
    }
    if (!S_ISLNK(own.st_mode) && !S_ISREG(own.st_mode)) {
      return failure<Handle>(failed(DosError::AccessDenied));
    }
  }
  int fd = open_regular(host, O_CREAT | O_TRUNC | O_RDWR | O_NOFOLLOW, 0666);
  if (fd == not_regular) {
    return failure<Handle>(failed(DosError::AccessDenied));
  }
  if (fd < 0) {
    int number = errno;
    return failure<Handle>(
        failed(number, CallKind::Create, device_of_path(host)));
  }
  return handle_of(fd, Access::ReadWrite);
}

Status PosixDos::close(Handle handle) {
  read_ahead_.before_close(handle);
  if (holds_.holds_files()) {
    release_after_reading(handle);
  }
  DeviceClass device = device_of_handle(handle);
  // After EINTR the descriptor is gone all the same.
  if (::close(handle) != 0 && errno != EINTR) {
    return failed(errno, CallKind::Close, device);
  }
  return {};
}

Outcome<std::size_t> PosixDos::read(Handle handle,
                                    std::span<std::uint8_t> buffer) {
  Outcome<std::size_t> result;
  if (std::optional<std::size_t> held = read_ahead_.read(handle, buffer)) {
    result.value = *held;
    return result;
  }
  ssize_t count = read_retrying(handle, buffer.data(), buffer.size());
  if (count < 0) {
    int number = errno;
    return failure<std::size_t>(
        failed(number, CallKind::Other, device_of_handle(handle)));
  }
  result.value = static_cast<std::size_t>(count);
  return result;
}

Outcome<std::size_t> PosixDos::write(Handle handle,
                                     std::span<const std::uint8_t> bytes) {
  read_ahead_.before_write();
  Outcome<std::size_t> result;
  if (bytes.empty()) {
    // A write of nothing sets the end of a file; a device has no end to set.
    struct stat info {};
    if (fstat(handle, &info) != 0) {
      return failure<std::size_t>(
          failed(errno, CallKind::Write, DeviceClass::Disk));
    }
    if (!S_ISREG(info.st_mode)) {
      return result;
    }
    off_t here = lseek(handle, 0, SEEK_CUR);
    if (here < 0 || ftruncate(handle, here) != 0) {
      return failure<std::size_t>(
          failed(errno, CallKind::Write, DeviceClass::Disk));
    }
    return result;
  }
  while (result.value < bytes.size()) {
    ssize_t count = ::write(handle, bytes.data() + result.value,
                            bytes.size() - result.value);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      int number = errno;
      Status status = failed(number, CallKind::Write, device_of_handle(handle));
      if (status.ok()) {
        break; // the disk is full: what was stored is the count
      }
      return failure<std::size_t>(status);
    }
    if (count == 0) {
      break;
    }
    result.value += static_cast<std::size_t>(count);
  }
  return result;
}

Outcome<std::uint64_t> PosixDos::seek(Handle handle, std::int64_t offset,
                                      SeekOrigin origin) {
  read_ahead_.before_seek(handle);
  static_assert(sizeof(off_t) == sizeof offset, "64-bit file positions");
  off_t position =
      lseek(handle, offset, origin == SeekOrigin::Start ? SEEK_SET : SEEK_END);
  if (position < 0) {
    int number = errno;
    return failure<std::uint64_t>(
        failed(number, CallKind::Other, device_of_handle(handle)));
  }
  Outcome<std::uint64_t> result;
  result.value = static_cast<std::uint64_t>(position);
  return result;
}

Outcome<DeviceInfo> PosixDos::device_info(Handle handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    return failure<DeviceInfo>(
        failed(errno, CallKind::Other, DeviceClass::Disk));
  }
  Outcome<DeviceInfo> result;
  if (isatty(handle)) {
    result.value = {true, true, true};
  } else if (S_ISCHR(info.st_mode)) {
    result.value.character_device = true;
  }
  return result;
}

Outcome<std::int64_t> PosixDos::file_time(Handle handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    return failure<std::int64_t>(
        failed(errno, CallKind::Other, DeviceClass::Disk));
  }
  Outcome<std::int64_t> result;
  result.value =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
      info.st_mtim.tv_nsec;
  return result;
}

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

void PosixDos::reset_disk() {
  // Only the file system the run works on, not every disk of the machine.
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
#ifdef __linux__
  syncfs(fd);
#else
  fsync(fd);
#endif
  ::close(fd);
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

Status PosixDos::replace_file(std::string_view path,
                              std::span<const std::uint8_t> bytes) {
  Outcome<std::string> host = host_path_of(path);
  if (!host.ok()) {
    return host;
  }
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(host.value.c_str(), nullptr), &std::free);
  struct stat info {};
  if (real == nullptr || stat(real.get(), &info) != 0) {
    return failed(errno, CallKind::Other, DeviceClass::Disk);
  }
  if (!S_ISREG(info.st_mode) || read_only(info)) {
    return failed(DosError::AccessDenied);
  }
  if (info.st_nlink > 1) {
    return failed(DosError::InvalidFunction);
  }
  read_ahead_.before_create(); // of the new file in the old one's place
  std::string target = real.get();
  std::string temporary = target + ".XXXXXX";
  int fd = mkstemp(temporary.data());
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
    written = count > 0;
    done += written ? static_cast<std::size_t>(count) : 0;
  }
  written = written && fsync(fd) == 0;
  int number = errno;
  written = ::close(fd) == 0 && written;
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    number = written ? errno : number;
    unlink(temporary.c_str());
    return failed(number, CallKind::Write, DeviceClass::Disk);
  }
  // The rename itself reaches the disk with its directory.
  std::string directory = target.substr(0, target.find_last_of('/') + 1);
  int directory_fd = open_retrying(directory, O_RDONLY | O_DIRECTORY);
  if (directory_fd >= 0) {
    fsync(directory_fd);
    ::close(directory_fd);
  }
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
  return {};
}

std::vector<std::string> PosixDos::environment() {
  std::vector<std::string> entries;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

void PosixDos::ignore_ctrl_c() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, nullptr);
}

bool PosixDos::ctrl_c_checking() {
  return ctrl_c_checking_;
}

void PosixDos::set_ctrl_c_checking(bool on) {
  ctrl_c_checking_ = on;
}

void PosixDos::console_write(std::string_view text) {
  // Straight to the descriptor: nothing may wait in a buffer when a
  // command starts or the process ends.
  while (!text.empty()) {
    ssize_t count = ::write(STDOUT_FILENO, text.data(), text.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

void PosixDos::flush_keyboard() {
  if (isatty(STDIN_FILENO)) {
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
}

void PosixDos::read_key() {
  termios saved{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) {
    return;
  }
  // One key as it comes, unseen; Ctrl-C is a key like any other here.
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsigned char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

} // namespace nocarrier::host::posix

namespace nocarrier::host {

Dos &system_dos() {
  static posix::PosixDos dos;
  return dos;
}

} // namespace nocarrier::host
