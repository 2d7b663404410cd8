// The DOS services on a Win32 host. Windows keeps most of what DOS had:
// drive letters with a current directory each, case-insensitive names, the
// read-only, hidden and system attributes, sharing and lock violations, and
// a command interpreter of its own.
#pragma once

#include "host/common/dos_base.h"
#include "host/win32/holds.h"

#include <array>
#include <string>
#include <vector>
#include <windows.h>

namespace nocarrier::host::win32 {

class Win32Dos final : public DosBase {
public:
  // Takes standard input, output and error as handles 0 to 2, and keeps
  // Windows from asking the user about a drive that is not ready.
  Win32Dos();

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

  // For this host's program start, which notes its failures for
  // extended_error as every call does.
  using DosBase::failed;
  Status failed(DWORD code, CallKind call, DeviceClass device);
  // Refuses what DOS refuses and Windows may let through: a directory, and
  // writing to a read-only file (Wine lets an administrator do that).
  Status check_attributes(const std::wstring &path, bool writing,
                          CallKind call);

private:
  // Before an open for writing or a create: the holds of Holds, or a
  // sharing violation when another run keeps them.
  enum class HoldLength : std::uint8_t { UntilReadBack, UntilEnd };
  Status hold_for_writing(std::string_view dos_path,
                          HoldLength length = HoldLength::UntilReadBack);
  Outcome<Handle> handle_of(HANDLE file);
  // The handle of a file on disk; anything else (a device, a pipe) is
  // closed at once and refused as access denied.
  Outcome<Handle> disk_file_handle_of(HANDLE file);
  [[nodiscard]] HANDLE native(Handle handle) const;

  // DOS handle numbers: 0 to 2 are the standard handles, 3 and 4 stay
  // reserved as on DOS, files get the lowest free number from 5.
  static constexpr Handle first_file_handle = 5;
  std::array<HANDLE, 256> handles_{};
  std::array<bool, 256> reading_{}; // opened for reading only
  Holds holds_;
  bool ctrl_c_checking_ = true;
};

// The DOS services of this host, as system_dos() gives them.
Win32Dos &system_win32_dos();

} // namespace nocarrier::host::win32
