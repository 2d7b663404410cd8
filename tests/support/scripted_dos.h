// A DOS layer in front of the real one: every service goes to the real host
// unless a test sets a hook for it, so a test can produce outcomes a host
// cannot produce on demand (sharing violations, a full directory, a short
// write, an old DOS version). The end of a run becomes a RunEnded exception
// and the console output is kept, so failures can be checked in-process.
#pragma once

#include "host/programs.h"
#include "host/proxy_dos.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace nocarrier::testing {

struct RunEnded {
  int status;
};

// The services that can fail, as before_each names them (program start
// through ScriptedPrograms).
enum class Operation : std::uint8_t {
  Open,
  Create,
  Close,
  Read,
  Write,
  Seek,
  DeviceInfo,
  Commit,
  FileIdentity,
  DriveExists,
  CurrentDirectory,
  FindFirst,
  FindNext,
  DeleteFile,
  RenameFile,
  Hold,
  Execute,
  CheckProgram,
};

// A call of one of them, as it is about to be made.
struct Call {
  Operation operation;
  std::string_view name{}; // the path, pattern or program, where there is one
  host::Handle handle = 0; // the handle worked on, where there is one
  host::Access access = host::Access::Read; // of an open
  std::span<const std::uint8_t> bytes{};    // of a write
};

// What a call does instead of its own work: it returns the status and
// changes nothing, but for a close, which lets the handle go all the same.
// A success status makes a call that says it worked and did nothing: a
// command that started and ended at once, as `ending` says.
struct Fault {
  host::Status status;
  // What extended_error() tells until a later call fails.
  host::DosError extended = host::DosError::None;
  // A write stores none of its bytes and says so, without error, as a write
  // to a full disk does.
  bool short_write = false;
  host::CommandEnding ending{};
};

class ScriptedDos final : public host::ProxyDos {
public:
  explicit ScriptedDos(host::Dos &real = host::system_dos())
      : ProxyDos(real), real_(real) {}

  std::function<host::Outcome<host::Handle>(std::string_view, host::Access)>
      on_open;
  std::function<host::Outcome<host::Handle>(std::string_view)> on_create;
  std::function<host::Status(host::Handle)> on_close;
  std::function<host::Outcome<std::size_t>(host::Handle,
                                           std::span<std::uint8_t>)>
      on_read;
  std::function<host::Outcome<std::size_t>(host::Handle,
                                           std::span<const std::uint8_t>)>
      on_write;
  std::function<host::Outcome<std::uint64_t>(host::Handle, std::int64_t,
                                             host::SeekOrigin)>
      on_seek;
  std::function<host::Outcome<host::DeviceInfo>(host::Handle)> on_device_info;
  std::function<host::Status(host::Handle)> on_commit;
  std::function<host::DosError()> on_extended_error;
  std::function<bool(host::DriveNumber)> on_drive_exists;
  std::function<host::Outcome<std::string>(host::DriveNumber)>
      on_current_directory;
  std::function<host::DriveIndex()> on_current_drive;
  std::function<host::Outcome<std::string>(std::string_view,
                                           host::SearchRecord &)>
      on_find_first;
  std::function<host::Status(std::string_view)> on_delete_file;
  std::function<std::vector<std::string>()> on_unheld_files;
  std::function<std::vector<std::string>()> on_environment;
  std::function<void()> on_read_key;
  // Asked before every service that can fail, whatever else is scripted: a
  // fault to put in place of the call, or none to make it.
  std::function<std::optional<Fault>(const Call &)> before_each;

  // What the run wrote to the console and to the system log (a line each),
  // and what it asked of the host.
  std::string console;
  std::vector<std::string> system_log_lines;
  // The same, each without its tag and node directory (the unit of the
  // failure tests' SystemLogLine): from the first ": " after the host's
  // name of the directory.
  [[nodiscard]] std::vector<std::string> logged_texts() const;
  int disk_resets = 0;
  int keys_read = 0;
  int keyboard_flushes = 0;
  std::vector<host::DriveIndex> selected_drives;
  bool ctrl_c_ignored = false;
  bool checking = true; // Ctrl-C checking as the program left it

  host::Outcome<host::Handle> open(std::string_view path,
                                   host::Access access) override;
  host::Outcome<host::Handle>
  create(std::string_view path,
         host::LinkRule links = host::LinkRule::Replace) override;
  host::Status close(host::Handle handle) override;
  host::Outcome<std::size_t> read(host::Handle handle,
                                  std::span<std::uint8_t> buffer) override;
  host::Outcome<std::size_t>
  write(host::Handle handle, std::span<const std::uint8_t> bytes) override;
  host::Outcome<std::uint64_t> seek(host::Handle handle, std::int64_t offset,
                                    host::SeekOrigin origin) override;
  host::Outcome<host::DeviceInfo> device_info(host::Handle handle) override;
  host::Status commit(host::Handle handle) override;
  host::Outcome<host::FileIdentity> file_identity(host::Handle handle) override;
  host::DosError extended_error() override;
  host::DriveIndex current_drive() override;
  void select_drive(host::DriveIndex drive) override;
  bool drive_exists(host::DriveNumber drive) override;
  host::Outcome<std::string>
  current_directory(host::DriveNumber drive) override;
  void reset_disk() override;
  host::Outcome<std::string> find_first(std::string_view pattern,
                                        host::SearchRecord &search) override;
  host::Outcome<std::string> find_next(host::SearchRecord &search) override;
  host::Status delete_file(std::string_view path) override;
  host::Status rename_file(std::string_view from, std::string_view to) override;
  host::Status hold(std::string_view path) override;
  std::vector<std::string> unheld_files() override;
  std::vector<std::string> environment() override;
  void ignore_ctrl_c() override;
  bool ctrl_c_checking() override;
  void set_ctrl_c_checking(bool on) override;
  void system_log(std::string_view program, std::string_view text) override;
  void console_write(std::string_view text) override;
  void flush_keyboard() override;
  void read_key() override;
  [[noreturn]] void terminate(std::uint8_t status) override;

private:
  // Program start takes its faults from here, and its failures are what
  // extended_error tells of, as on DOS.
  friend class ScriptedPrograms;

  std::optional<Fault> fault_for(const Call &call);
  // A call that was made: one that failed is now what DOS tells of.
  template <class Result> Result made(Result outcome) {
    if (!outcome.ok())
      injected_extended_.reset();
    return outcome;
  }

  host::Dos &real_;
  std::optional<host::DosError> injected_extended_;
};

// An outcome that failed with a DOS error code.
template <class T = std::monostate>
host::Outcome<T> refused(host::DosError error) {
  host::Outcome<T> outcome;
  outcome.error = error;
  return outcome;
}

// An outcome that struck a critical device error.
template <class T = std::monostate>
host::Outcome<T> critical(std::uint8_t code,
                          host::DeviceClass device = host::DeviceClass::Disk) {
  host::Outcome<T> outcome;
  outcome.error = host::DosError::Critical;
  outcome.critical = {code, device};
  return outcome;
}

} // namespace nocarrier::testing
