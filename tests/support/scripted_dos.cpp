/*
 * Lets a test decide the outcome of a service before the real host does. A service that can fail
 * first asks before_each through fault_for, and a fault ends the call there. Without one, the
 * test's hook, if there is one and it is set, or the real host does the work. fault_for and made
 * share injected_extended_: the first sets it from a failing fault, the second clears it when a
 * call that was made fails, and extended_error looks there first.
 */
#include "support/scripted_dos.h"

namespace nocarrier::testing {

using namespace host;

namespace {

// Assigning through the Status base copies the fault's status alone, so the value stays as a new
// Outcome has it.
template <class T> Outcome<T> outcome_of(const Fault &fault) {
  Outcome<T> outcome;
  static_cast<Status &>(outcome) = fault.status;
  return outcome;
}

} // namespace

std::optional<Fault> ScriptedDos::fault_for(const Call &call) {
  std::optional<Fault> fault = before_each ? before_each(call) : std::nullopt;
  // A fault with a success status leaves the last injected code standing. A failing one stores its
  // code even when that is None, and a stored None still keeps extended_error from asking the hook
  // or the host.
  if (fault && !fault->status.ok())
    injected_extended_ = fault->extended;
  return fault;
}

Outcome<Handle> ScriptedDos::open(std::string_view path, Access access) {
  if (auto fault = fault_for({Operation::Open, path, 0, access}))
    return outcome_of<Handle>(*fault);
  return made(on_open ? on_open(path, access) : real_.open(path, access));
}
Outcome<Handle> ScriptedDos::create(std::string_view path, LinkRule links) {
  if (auto fault = fault_for({Operation::Create, path}))
    return outcome_of<Handle>(*fault);
  return made(on_create ? on_create(path) : real_.create(path, links));
}
Status ScriptedDos::close(Handle handle) {
  if (auto fault = fault_for({Operation::Close, {}, handle})) {
    // The handle goes all the same, as a POSIX descriptor does whatever its
    // close reports; kept, it would leak into every later run.
    real_.close(handle);
    // The real close above does not go through made, so even if it fails, the injected code stays
    // in place.
    return fault->status;
  }
  return made(on_close ? on_close(handle) : real_.close(handle));
}
Outcome<std::size_t> ScriptedDos::read(Handle handle,
                                       std::span<std::uint8_t> buffer) {
  if (auto fault = fault_for({Operation::Read, {}, handle}))
    return outcome_of<std::size_t>(*fault);
  return made(on_read ? on_read(handle, buffer) : real_.read(handle, buffer));
}
Outcome<std::size_t> ScriptedDos::write(Handle handle,
                                        std::span<const std::uint8_t> bytes) {
  if (auto fault = fault_for({Operation::Write, {}, handle, {}, bytes})) {
    if (!fault->short_write)
      return outcome_of<std::size_t>(*fault);
    // Success with nothing written: the caller can notice only by comparing the count with the
    // bytes it gave. short_write wins over the fault's status.
    return {};
  }
  return made(on_write ? on_write(handle, bytes) : real_.write(handle, bytes));
}
Outcome<std::uint64_t> ScriptedDos::seek(Handle handle, std::int64_t offset,
                                         SeekOrigin origin) {
  if (auto fault = fault_for({Operation::Seek, {}, handle}))
    return outcome_of<std::uint64_t>(*fault);
  return made(on_seek ? on_seek(handle, offset, origin)
                      : real_.seek(handle, offset, origin));
}
Outcome<DeviceInfo> ScriptedDos::device_info(Handle handle) {
  if (auto fault = fault_for({Operation::DeviceInfo, {}, handle}))
    return outcome_of<DeviceInfo>(*fault);
  // Comes before the check for handles 0 and 1, so a hook can make even standard input a device.
  if (on_device_info)
    return made(on_device_info(handle));
  // Standard input and output are files unless a test says otherwise, so
  // that no run waits for a key, wherever the tests are started from.
  if (handle <= 1)
    return {};
  return made(real_.device_info(handle));
}
Status ScriptedDos::commit(Handle handle) {
  if (auto fault = fault_for({Operation::Commit, {}, handle}))
    return fault->status;
  return made(on_commit ? on_commit(handle) : real_.commit(handle));
}
Outcome<FileIdentity> ScriptedDos::file_identity(Handle handle) {
  if (auto fault = fault_for({Operation::FileIdentity, {}, handle}))
    return outcome_of<FileIdentity>(*fault);
  return made(real_.file_identity(handle));
}
DosError ScriptedDos::extended_error() {
  // Asking does not clear the code, and neither does a later call that succeeds.
  if (injected_extended_)
    return *injected_extended_;
  return on_extended_error ? on_extended_error() : real_.extended_error();
}
host::DriveIndex ScriptedDos::current_drive() {
  return on_current_drive ? on_current_drive() : real_.current_drive();
}
void ScriptedDos::select_drive(host::DriveIndex drive) {
  selected_drives.push_back(drive);
  real_.select_drive(drive);
}
// Any fault answers false, even one with a success status, since a bool cannot carry an error. A
// false from the hook or the host does not pass through made, so an injected code outlives it.
bool ScriptedDos::drive_exists(host::DriveNumber drive) {
  // The one way 36h fails: the drive does not exist.
  if (fault_for({Operation::DriveExists}))
    return false;
  return on_drive_exists ? on_drive_exists(drive) : real_.drive_exists(drive);
}
Outcome<std::string> ScriptedDos::current_directory(host::DriveNumber drive) {
  if (auto fault = fault_for({Operation::CurrentDirectory}))
    return outcome_of<std::string>(*fault);
  return made(on_current_directory ? on_current_directory(drive)
                                   : real_.current_directory(drive));
}
void ScriptedDos::reset_disk() {
  ++disk_resets;
  real_.reset_disk();
}
Outcome<std::string> ScriptedDos::find_first(std::string_view pattern,
                                             SearchRecord &search) {
  if (auto fault = fault_for({Operation::FindFirst, pattern}))
    return outcome_of<std::string>(*fault);
  return made(on_find_first ? on_find_first(pattern, search)
                            : real_.find_first(pattern, search));
}
Outcome<std::string> ScriptedDos::find_next(SearchRecord &search) {
  if (auto fault = fault_for({Operation::FindNext}))
    return outcome_of<std::string>(*fault);
  // There is no hook here: after a scripted on_find_first the real host gets the search record as
  // that hook left it, unless a FindNext fault ends the search.
  return made(real_.find_next(search));
}
Status ScriptedDos::delete_file(std::string_view path) {
  if (auto fault = fault_for({Operation::DeleteFile, path}))
    return fault->status;
  return made(on_delete_file ? on_delete_file(path) : real_.delete_file(path));
}
Status ScriptedDos::rename_file(std::string_view from, std::string_view to) {
  if (auto fault = fault_for({Operation::RenameFile, from}))
    return fault->status;
  return made(real_.rename_file(from, to));
}
Status ScriptedDos::hold(std::string_view path) {
  if (auto fault = fault_for({Operation::Hold, path}))
    return fault->status;
  return made(real_.hold(path));
}
std::vector<std::string> ScriptedDos::unheld_files() {
  return on_unheld_files ? on_unheld_files() : real_.unheld_files();
}
std::vector<std::string> ScriptedDos::environment() {
  return on_environment ? on_environment() : real_.environment();
}
void ScriptedDos::ignore_ctrl_c() {
  ctrl_c_ignored = true;
}
bool ScriptedDos::ctrl_c_checking() {
  return checking;
}
void ScriptedDos::set_ctrl_c_checking(bool on) {
  checking = on;
}
std::vector<std::string> ScriptedDos::logged_texts() const {
  std::vector<std::string> texts;
  // Cuts after the first "): ", three characters long. In "P: (D): text" it is found at 5, so the
  // text starts at 8; a later "): " inside the text is kept.
  for (const std::string &line : system_log_lines)
    texts.push_back(line.substr(line.find("): ") + 3));
  return texts;
}

void ScriptedDos::system_log(std::string_view program, std::string_view text) {
  system_log_lines.push_back(std::string(program) + ": " + std::string(text));
}
void ScriptedDos::console_write(std::string_view text) {
  console += text;
}
void ScriptedDos::flush_keyboard() {
  ++keyboard_flushes;
}
void ScriptedDos::read_key() {
  // Counted before the hook runs, so the hook can tell the first key from the second by keys_read.
  ++keys_read;
  if (on_read_key)
    on_read_key();
}
void ScriptedDos::terminate(std::uint8_t status) {
  // The throw keeps the promise not to return and unwinds the run's stack up to the test, which
  // has to catch RunEnded.
  throw RunEnded{status};
}

} // namespace nocarrier::testing
