// The DOS services on a POSIX host.
#pragma once

#include "host/common/dos_base.h"
#include "host/posix/drive_map.h"
#include "host/posix/error_table.h"
#include "host/posix/holds.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nocarrier::host::posix {

// What a handle open for reading only holds of its regular file beyond the
// DOS position: bytes[next, end), read in one call where DOS asks 512 bytes
// at a time. The OS position stands at end.
struct ReadAhead {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t next = 0;
  std::size_t end = 0;
};

class PosixDos final : public DosBase {
public:
  // Reads the drive map from NOCARRIER_DRIVES and notes whether Ctrl-C was
  // left at its default when the process started.
  PosixDos();

  Outcome<Handle> open(std::string_view path, Access access) override;
  Outcome<Handle> create(std::string_view path) override;
  Status close(Handle handle) override;
  Outcome<std::size_t> read(Handle handle,
                            std::span<std::uint8_t> buffer) override;
  Outcome<std::size_t> write(Handle handle,
                             std::span<const std::uint8_t> bytes) override;
  Outcome<std::uint64_t> seek(Handle handle, std::int64_t offset,
                              SeekOrigin origin) override;
  Outcome<DeviceInfo> device_info(Handle handle) override;
  Outcome<std::int64_t> file_time(Handle handle) override;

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

  std::vector<std::string> environment() override;
  void ignore_ctrl_c() override;
  bool ctrl_c_checking() override;
  void set_ctrl_c_checking(bool on) override;

  void console_write(std::string_view text) override;
  void flush_keyboard() override;
  void read_key() override;

private:
  // Starts programs on these handles and drives, after settle_all, and
  // notes its failures for extended_error as every call does.
  friend class PosixPrograms;

  using DosBase::failed;
  Status failed(int number, CallKind call, DeviceClass device);
  Outcome<std::string> host_path_of(std::string_view dos_path);
  Outcome<Handle> handle_of(int fd);
  Outcome<std::size_t> read_now(Handle handle, std::span<std::uint8_t> buffer);
  // Before an open for writing or a create: the holds of Holds, or a
  // sharing violation when another run keeps them.
  Status hold_for_writing(std::string_view dos_path);
  void release_after_reading(Handle handle);
  void settle(Handle handle);
  void settle_all();

  DriveMap drives_;
  bool ctrl_c_checking_ = true;
  // Dropped, the OS position put back where DOS has it, before anything
  // else can see the file or the position: at a write or create on any
  // handle, a seek or close on its own, and before a program is started.
  std::map<Handle, ReadAhead> read_ahead_;
  Holds holds_;
};

} // namespace nocarrier::host::posix
