// The DOS services on a POSIX host: the handle services in files.cpp,
// drives and directories in directories.cpp, the environment, Ctrl-C and
// the console in console.cpp, the system log in system_log.cpp, users and
// what they may do in users.cpp, what they share in dos.cpp.
#pragma once

#include "host/common/dos_base.h"
#include "host/posix/drive_map.h"
#include "host/posix/holds.h"
#include "host/posix/read_ahead.h"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace nocarrier::host::posix {

class PosixDos final : public DosBase {
public:
  // Reads the drive map from NOCARRIER_DRIVES, notes whether Ctrl-C was
  // left at its default when the process started, has writes that cannot
  // be made fail instead of ending the process, and takes the log socket.
  PosixDos();
  ~PosixDos() override;
  PosixDos(const PosixDos &) = delete;
  PosixDos &operator=(const PosixDos &) = delete;
  // The signals of such writes that the process started with at their
  // default, for a started program to get them so again.
  static std::span<const int> write_signals();

  Outcome<Handle> open(std::string_view path, Access access) override;
  Outcome<Handle> create(std::string_view path,
                         LinkRule links = LinkRule::Replace) override;
  Status close(Handle handle) override;
  Outcome<std::size_t> read(Handle handle,
                            std::span<std::uint8_t> buffer) override;
  Outcome<std::size_t> write(Handle handle,
                             std::span<const std::uint8_t> bytes) override;
  Outcome<std::uint64_t> seek(Handle handle, std::int64_t offset,
                              SeekOrigin origin) override;
  Outcome<DeviceInfo> device_info(Handle handle) override;
  Status commit(Handle handle) override;
  Outcome<FileIdentity> file_identity(Handle handle) override;

  DriveIndex current_drive() override;
  void select_drive(DriveIndex drive) override;
  bool drive_exists(DriveNumber drive) override;
  Outcome<std::string> current_directory(DriveNumber drive) override;
  void reset_disk() override;

  Outcome<std::string> find_first(std::string_view pattern,
                                  SearchRecord &search) override;
  Status delete_file(std::string_view path) override;
  Status replace_file(std::string_view path,
                      std::span<const std::uint8_t> bytes) override;
  Status rename_file(std::string_view from, std::string_view to) override;
  Status hold(std::string_view path) override;
  std::vector<std::string> unheld_files() override;

  Outcome<std::string> host_path(std::string_view dos_path) override;
  FileFacts file_facts(std::string_view host_path) override;
  FileFacts directory_facts(std::string_view host_path) override;
  Outcome<std::string> left_over_replacement(std::string_view path) override;
  Status remove_left_over_replacement(std::string_view path) override;
  UserFacts user() override;
  Status become_user(std::string_view name) override;
  std::vector<std::string> drive_faults() override;
  Outcome<DriveSetting>
  drive_setting_for(std::string_view dos_directory) override;

  std::vector<std::string> environment() override;
  void ignore_ctrl_c() override;
  bool ctrl_c_checking() override;
  void set_ctrl_c_checking(bool on) override;
  void system_log(std::string_view program, std::string_view text) override;
  std::string host_working_directory() override;
  Status change_working_directory(std::string_view host_path) override;

  void console_write(std::string_view text) override;
  void flush_keyboard() override;
  void read_key() override;

  void before_program_start() override;
  [[noreturn]] void terminate(std::uint8_t status) override;

  // For this host's program start, which names programs by these drives
  // and notes its failures for extended_error as every call does.
  using DosBase::failed;
  Status failed(int number, CallKind call, DeviceClass device);
  Outcome<std::string> host_path_of(std::string_view dos_path);

private:
  // The same through links, to the file itself.
  Outcome<std::string> real_host_path(std::string_view dos_path);
  // A descriptor just opened with this access as a DOS handle.
  Outcome<Handle> handle_of(int fd, Access access,
                            const std::string &directory);
  // Before an open for writing or a create: the holds of Holds, with the
  // directory of the file a link leads to where the link is followed, or
  // a sharing violation when another run keeps them.
  enum class HoldLength : std::uint8_t { UntilReadBack, UntilEnd };
  Status hold_for_writing(std::string_view dos_path,
                          HoldLength length = HoldLength::UntilReadBack,
                          LinkRule links = LinkRule::Replace);
  void release_after_reading(Handle handle);

  int open_log_socket();

  DriveMap drives_;
  bool ctrl_c_checking_ = true;
  int log_socket_ = -1;
  bool log_stream_ = false; // the socket a connection to a stream log socket
  ReadAhead read_ahead_;
  Holds holds_;
  // The host directory of each open file, whose entry a commit syncs too.
  std::map<Handle, std::string> directories_;
};

// The DOS services of this host, as system_dos() gives them.
PosixDos &system_posix_dos();

} // namespace nocarrier::host::posix
