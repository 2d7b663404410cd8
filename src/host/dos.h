// DOS services as the programs see them: handles, DOS error codes, drives
// with current directories, critical device errors. Everything above this
// layer is written against this interface only; each host OS implements it
// once, and tests wrap the real implementation to produce outcomes a host
// cannot produce on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nocarrier::host {

using Handle = std::uint16_t;

// Function error codes and extended error codes of DOS.
enum class DosError : std::uint16_t {
  None = 0x00,
  InvalidFunction = 0x01,
  FileNotFound = 0x02,
  PathNotFound = 0x03,
  TooManyOpenFiles = 0x04,
  AccessDenied = 0x05,
  InvalidHandle = 0x06,
  NotEnoughMemory = 0x08,
  BadEnvironment = 0x0A,
  BadFormat = 0x0B,
  InvalidDrive = 0x0F,
  NoMoreFiles = 0x12,
  GeneralFailure = 0x1F,
  SharingViolation = 0x20,
  LockViolation = 0x21,
  DiskFull = 0x27,   // a file could not be written whole: the disk is full
  CannotMake = 0x52, // no directory entry could be made: directory full
  // The call struck a critical device error (Outcome::critical tells which).
  Critical = 0xFFFF,
};

enum class DeviceClass : std::uint8_t { Disk, Character };

// A critical device error as DOS hands it to its critical-error handler.
struct CriticalError {
  std::uint8_t code = 0; // 0 write-protected, 1 unknown unit, 2 not ready,
                         // 7 unknown medium, 0Ah write fault, 0Bh read fault
  DeviceClass device = DeviceClass::Disk;
};

// The result of a DOS call: success, a DOS error code, or a critical error.
struct Status {
  DosError error = DosError::None;
  CriticalError critical{};
  [[nodiscard]] bool ok() const { return error == DosError::None; }
};

template <class T> struct Outcome : Status { T value{}; };

enum class Access : std::uint8_t { Read, Write, ReadWrite };
// What a create makes of a symbolic link in the file's place: a new file in
// its place, what it points to left alone; or, for the one file that nodes
// share through links, the file it leads to, created there where it is
// missing (and kept as it is where another run made it meanwhile).
enum class LinkRule : std::uint8_t { Replace, Follow };
enum class SeekOrigin : std::uint8_t { Start, End };

struct DeviceInfo {
  bool character_device = false;
  bool console_input = false;
  bool console_output = false;
};

// What tells a file from every other, and from itself before it was last
// written: a file written anew for each BBS call has another identity at
// each, even where its bytes and its time of last write are kept.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t written = 0; // time of the last write
  std::int64_t changed = 0; // of the last change of anything, which no
                            // program can set back
  friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// What the system tells this run's user of a file or directory: what
// decides whether the user may read, write or start it, and whom to ask.
struct FileFacts {
  enum class Kind : std::uint8_t { Missing, File, Directory, Other };
  Kind kind = Kind::Missing; // Other: a pipe, a device, a socket
  bool link = false; // a symbolic link; kind tells what it leads to, Missing
                     // for nothing
  bool readable = false;  // a directory: its names may be listed
  bool writable = false;  // a directory: files may be made and removed in it
  bool runnable = false;  // a file: may be started; a directory: entered
  bool read_only = false; // the DOS attribute
  std::string owner;      // the user who owns it; empty where unknown
  bool owned = false;     // by this run's user
  std::string target;     // a link: the host path it leads to in the end
  // The bytes of its file system that this run's user may still fill;
  // none where unknown.
  std::optional<std::uint64_t> room;
};

// The user a run is.
struct UserFacts {
  std::string name; // empty where the host cannot tell
  // Reads and writes whatever the permissions say (root), so that what it
  // may do says nothing of what another user may.
  bool unbound = false;
};

// A drive that the host's settings would map at a directory.
struct DriveSetting {
  std::string directory; // the host directory
  char letter = 'D';     // the drive's letter
  std::string setting;   // the whole setting, as a shell would take it
};

// DOS counts drives two ways, each with its type here so that neither is
// taken for the other: 19h and 0Eh from 0 for A:, 36h and 47h from 1 for A:
// (where 47h takes 0 for the current drive).
struct DriveIndex {
  std::uint8_t value = 0; // 0 = A:
  friend bool operator==(DriveIndex, DriveIndex) = default;
};
struct DriveNumber {
  std::uint8_t value = 0; // 1 = A:
  friend bool operator==(DriveNumber, DriveNumber) = default;
};

constexpr DriveNumber number_of(DriveIndex drive) {
  return {static_cast<std::uint8_t>(drive.value + 1)};
}
constexpr DriveIndex index_of(DriveNumber drive) {
  return {static_cast<std::uint8_t>(drive.value - 1)};
}

// What find first / find next keep between calls (the disk transfer area).
struct SearchRecord {
  std::deque<std::string>
      pending; // DOS names of the matches not yet handed out
};

class Dos {
public:
  Dos() = default;
  Dos(const Dos &) = delete;
  Dos &operator=(const Dos &) = delete;
  virtual ~Dos() = default;

  // Handles. Paths are DOS paths; a handle is inherited by started commands.
  // 3Dh: compatibility sharing mode; an existing file is not shortened.
  virtual Outcome<Handle> open(std::string_view path, Access access) = 0;
  // 3Ch: creates the file with normal attributes, or empties an existing one.
  // Following a link, the directory of the file it leads to is held too.
  virtual Outcome<Handle> create(std::string_view path,
                                 LinkRule links = LinkRule::Replace) = 0;
  virtual Status close(Handle handle) = 0; // 3Eh
  // 3Fh: a value of 0 means the end of the file.
  virtual Outcome<std::size_t> read(Handle handle,
                                    std::span<std::uint8_t> buffer) = 0;
  // 40h: the number of bytes stored; a write of zero bytes sets the size of
  // the file to the current position. A write to a disk file that cannot
  // store all its bytes (the disk is full) stores none: the file is left as
  // it was, with the bytes it would have written over.
  virtual Outcome<std::size_t> write(Handle handle,
                                     std::span<const std::uint8_t> bytes) = 0;
  // 42h: the new position from the start of the file. Positions have 64
  // bits where DOS has 32, so that no file outgrows them.
  virtual Outcome<std::uint64_t> seek(Handle handle, std::int64_t offset,
                                      SeekOrigin origin) = 0;
  virtual Outcome<DeviceInfo> device_info(Handle handle) = 0; // 4400h
  // 68h: what was written to the file is on the disk, with the file's entry
  // in its directory, before the call returns.
  virtual Status commit(Handle handle) = 0;
  // No DOS call: the identity of the open file.
  virtual Outcome<FileIdentity> file_identity(Handle handle) = 0;
  virtual DosError extended_error() = 0; // 59h: of the last failed call

  // Drives.
  virtual DriveIndex current_drive() = 0;           // 19h
  virtual void select_drive(DriveIndex drive) = 0;  // 0Eh
  virtual bool drive_exists(DriveNumber drive) = 0; // 36h
  // 47h: without leading or trailing backslash; empty at the root.
  virtual Outcome<std::string> current_directory(DriveNumber drive) = 0;
  virtual void reset_disk() = 0; // 0Dh: write back all disk buffers

  // Directory search for ordinary and read-only files (attribute 0); the
  // last component of the pattern may hold * and ?. A match is handed out as
  // its DOS name: upper case, 8.3, at most 12 characters.
  virtual Outcome<std::string> find_first(std::string_view pattern,
                                          SearchRecord &search) = 0; // 4Eh
  virtual Outcome<std::string> find_next(SearchRecord &search) = 0;  // 4Fh
  virtual Status delete_file(std::string_view path) = 0;             // 41h
  // No DOS call: puts the bytes in place of the file's contents without a
  // moment in which the file is half written. They go to a new file beside
  // the file (beside the one a link leads to, so that the link stays), of
  // its name with ".new" added, which is flushed to the disk and renamed
  // over it, with its attributes; one that a replace cut short left there
  // is written anew. A read-only file is refused with access denied; a file
  // with further hard links, which the rename would part from it, with
  // invalid function; a disk too full for the new file with disk full,
  // the new file removed again.
  virtual Status replace_file(std::string_view path,
                              std::span<const std::uint8_t> bytes) = 0;
  // 56h: the file takes the new name, in the same directory; a new name
  // that exists already is refused with access denied.
  virtual Status rename_file(std::string_view from, std::string_view to) = 0;
  // No DOS call (DOS runs one program at a time): keeps the other runs of
  // these programs out of the file's directory, and off the file where it
  // exists, until this run ends, as an open for writing does for a while.
  // Access denied, with a sharing violation for extended_error, when
  // another run keeps them past the wait. Of a link, it holds the directory
  // of the file it leads to as well.
  virtual Status hold(std::string_view path) = 0;
  // No DOS call: the files and directories that this run could not hold
  // since the last call, because their file system takes no locks (some
  // network shares): the first met on each file system, as the host names
  // it, once in a run. Other runs are not kept off them.
  virtual std::vector<std::string> unheld_files() = 0;

  // What the sysop's checks ask of the host; no DOS call among them.
  // The host's name of the file or directory that the DOS path names, or
  // where a create would make it; an open's errors where its directory
  // does not resolve; a path that ends in a backslash names its directory.
  // The names of the path are taken as they stand, without the rules of
  // DOS names.
  virtual Outcome<std::string> host_path(std::string_view dos_path) = 0;
  // What the system tells this run's user of the host path, without
  // opening anything.
  virtual FileFacts file_facts(std::string_view host_path) = 0;
  // Of the directory in which the file of the host path is or would be.
  virtual FileFacts directory_facts(std::string_view host_path) = 0;
  // The new file that a replace_file of the file cut short left beside it
  // (beside the one a link leads to), by its host name: file not found
  // where there is none. The other deletes it.
  virtual Outcome<std::string> left_over_replacement(std::string_view path) = 0;
  virtual Status remove_left_over_replacement(std::string_view path) = 0;
  virtual UserFacts user() = 0;
  // The rest of the run is the user of that name, with the user's groups:
  // file not found for no such user, access denied where this run may not
  // become another, invalid function on a host where a run cannot.
  virtual Status become_user(std::string_view name) = 0;
  // What the host could not make of its settings of the drives, a line
  // each for the sysop; none where it has none.
  virtual std::vector<std::string> drive_faults() = 0;
  // The setting that maps a drive (the first from D: that is free) at the
  // directory, which a DOS path names as host_path takes it, beside the
  // drives mapped now: file not found where there is no directory, invalid
  // function on a host whose drives are its own.
  virtual Outcome<DriveSetting>
  drive_setting_for(std::string_view dos_directory) = 0;

  // Process. The environment entries in their order ("NAME=value").
  virtual std::vector<std::string> environment() = 0;
  // 25h on 23h: a Ctrl-C request does nothing for the rest of the process.
  // A hangup or an end asked of the process, which DOS does not know, ends
  // it only at terminate, or at once while it waits for a key.
  virtual void ignore_ctrl_c() = 0;
  // 33h: Ctrl-C checking, as started commands receive it.
  virtual bool ctrl_c_checking() = 0;
  virtual void set_ctrl_c_checking(bool on) = 0;
  // No DOS call: a line for the sysop in the host's system log, under the
  // program's name, as an error; nothing when there is none to be had or
  // NOCARRIER_SYSLOG is off. Never waits for long, and never fails the run.
  virtual void system_log(std::string_view program, std::string_view text) = 0;
  // No DOS call: the working directory as the host names it (its case, its
  // long names), for the sysop to find it by; empty when it cannot be had.
  virtual std::string host_working_directory() = 0;
  // No DOS call: the host directory becomes the working directory, where
  // the drives and their current directories are then found anew: path
  // not found for none, access denied for one this user may not enter.
  virtual Status change_working_directory(std::string_view host_path) = 0;

  // Console, through standard input and output.
  virtual void console_write(std::string_view text) = 0; // 06h
  virtual void flush_keyboard() = 0;                     // 0Ch 00h
  virtual void read_key() = 0; // 07h: one key, no echo, no Ctrl-C check

  // No DOS call: a program is about to start on this run's handles; what
  // the host holds back from them (bytes it read ahead) goes back first, so
  // that the program finds each handle at its DOS position.
  virtual void before_program_start() = 0;

  // 4Ch: ends the process with the exit status.
  [[noreturn]] virtual void terminate(std::uint8_t status) = 0;
};

// The DOS services of the host this program runs on.
Dos &system_dos();

} // namespace nocarrier::host
