// DOS services that pass every call to other DOS services: the base of a
// layer that wraps the host's, so that it overrides only what it changes
// and a new service needs no edit in it.
#pragma once

#include "host/dos.h"

#include <cstdlib>

namespace nocarrier::host {

// Forwards each DOS service to another Dos object held by reference, handing arguments, results
// and errors through unchanged. A derived layer overrides the services it changes and reaches the
// original ones through wrapped(). The layer itself keeps no handles, errors or search state, so
// all of that stays with the wrapped object. Calls which the wrapped object makes to its own
// methods do not come back through the layer: an override sees just what is called on the layer
// itself.
class ProxyDos : public Dos {
public:
  // Only binds the reference and calls nothing on it; explicit keeps a plain Dos from turning into
  // a proxy by implicit conversion.
  explicit ProxyDos(Dos &wrapped) : wrapped_(wrapped) {}

  Outcome<Handle> open(std::string_view path, Access access) override {
    return wrapped_.open(path, access);
  }
  // The default for links is taken from the static type of the caller's expression, so an override
  // in a layer should repeat Replace. The value is passed on explicitly, and the wrapped object's
  // own default plays no part.
  Outcome<Handle> create(std::string_view path,
                         LinkRule links = LinkRule::Replace) override {
    return wrapped_.create(path, links);
  }
  Status close(Handle handle) override { return wrapped_.close(handle); }
  Outcome<std::size_t> read(Handle handle,
                            std::span<std::uint8_t> buffer) override {
    return wrapped_.read(handle, buffer);
  }
  Outcome<std::size_t> write(Handle handle,
                             std::span<const std::uint8_t> bytes) override {
    return wrapped_.write(handle, bytes);
  }
  Outcome<std::uint64_t> seek(Handle handle, std::int64_t offset,
                              SeekOrigin origin) override {
    return wrapped_.seek(handle, offset, origin);
  }
  Outcome<DeviceInfo> device_info(Handle handle) override {
    return wrapped_.device_info(handle);
  }
  Status commit(Handle handle) override { return wrapped_.commit(handle); }
  Outcome<FileIdentity> file_identity(Handle handle) override {
    return wrapped_.file_identity(handle);
  }
  // Reports what the wrapped services recorded. A failure that a layer makes up itself is unknown
  // to them, so such a layer has to override this as well.
  DosError extended_error() override { return wrapped_.extended_error(); }

  DriveIndex current_drive() override { return wrapped_.current_drive(); }
  void select_drive(DriveIndex drive) override { wrapped_.select_drive(drive); }
  bool drive_exists(DriveNumber drive) override {
    return wrapped_.drive_exists(drive);
  }
  // Drive 0 means the current drive, and the wrapped object may resolve it by itself: Win32Dos
  // asks its own current_drive, so a layer that overrides only current_drive does not change the
  // answer here.
  Outcome<std::string> current_directory(DriveNumber drive) override {
    return wrapped_.current_directory(drive);
  }
  void reset_disk() override { wrapped_.reset_disk(); }

  Outcome<std::string> find_first(std::string_view pattern,
                                  SearchRecord &search) override {
    return wrapped_.find_first(pattern, search);
  }
  // Continues from the record that find_first filled, so both calls must reach the same wrapped
  // object with the same record.
  Outcome<std::string> find_next(SearchRecord &search) override {
    return wrapped_.find_next(search);
  }
  Status delete_file(std::string_view path) override {
    return wrapped_.delete_file(path);
  }
  // The bytes go to the wrapped object in one call; a layer that overrides write does not see
  // them.
  Status replace_file(std::string_view path,
                      std::span<const std::uint8_t> bytes) override {
    return wrapped_.replace_file(path, bytes);
  }
  Status rename_file(std::string_view from, std::string_view to) override {
    return wrapped_.rename_file(from, to);
  }
  Status hold(std::string_view path) override { return wrapped_.hold(path); }
  std::vector<std::string> unheld_files() override {
    return wrapped_.unheld_files();
  }

  Outcome<std::string> host_path(std::string_view dos_path) override {
    return wrapped_.host_path(dos_path);
  }
  FileFacts file_facts(std::string_view host_path) override {
    return wrapped_.file_facts(host_path);
  }
  FileFacts directory_facts(std::string_view host_path) override {
    return wrapped_.directory_facts(host_path);
  }
  Outcome<std::string> left_over_replacement(std::string_view path) override {
    return wrapped_.left_over_replacement(path);
  }
  Status remove_left_over_replacement(std::string_view path) override {
    return wrapped_.remove_left_over_replacement(path);
  }
  UserFacts user() override { return wrapped_.user(); }
  Status become_user(std::string_view name) override {
    return wrapped_.become_user(name);
  }
  std::vector<std::string> drive_faults() override {
    return wrapped_.drive_faults();
  }
  Outcome<DriveSetting>
  drive_setting_for(std::string_view dos_directory) override {
    return wrapped_.drive_setting_for(dos_directory);
  }

  std::vector<std::string> environment() override {
    return wrapped_.environment();
  }
  void ignore_ctrl_c() override { wrapped_.ignore_ctrl_c(); }
  bool ctrl_c_checking() override { return wrapped_.ctrl_c_checking(); }
  void set_ctrl_c_checking(bool on) override {
    wrapped_.set_ctrl_c_checking(on);
  }
  void system_log(std::string_view program, std::string_view text) override {
    wrapped_.system_log(program, text);
  }
  std::string host_working_directory() override {
    return wrapped_.host_working_directory();
  }
  Status change_working_directory(std::string_view host_path) override {
    return wrapped_.change_working_directory(host_path);
  }

  // Separate from write: a layer that captures output through write alone misses this text.
  void console_write(std::string_view text) override {
    wrapped_.console_write(text);
  }
  void flush_keyboard() override { wrapped_.flush_keyboard(); }
  void read_key() override { wrapped_.read_key(); }

  void before_program_start() override { wrapped_.before_program_start(); }

  // Returning from a noreturn function is undefined behaviour, so the abort makes sure that
  // control cannot leave here even if the wrapped call came back.
  [[noreturn]] void terminate(std::uint8_t status) override {
    wrapped_.terminate(status);
    std::abort(); // never reached: the compiler cannot see through the call
  }

protected:
  // An override calls the original service through this; calling its own name unqualified would
  // recurse without end.
  Dos &wrapped() { return wrapped_; }

private:
  // Not owned: the wrapped object must outlive this one. Being a reference, it cannot be pointed
  // at another object later.
  Dos &wrapped_;
};

} // namespace nocarrier::host
