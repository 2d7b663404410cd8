#include "sysop/sysop_run.h"

#include "textio/files.h"

#include <cstdio>

namespace nocarrier::sysop {

namespace {

// The end of a run of steps, thrown from where the host would end the
// process.
struct StepsEnded {
  std::uint8_t status;
};

// The host's services as they are, except that the run's end comes back to
// attempt, no report reaches the console, Ctrl-C stops nocarrier as any
// program, and no handle counts as the console, so that no failure waits
// for a key.
class SysopDos final : public host::Dos {
public:
  explicit SysopDos(host::Dos &real) : real_(real) {}

  host::Outcome<host::Handle> open(std::string_view path,
                                   host::Access access) override {
    return real_.open(path, access);
  }
  host::Outcome<host::Handle> create(std::string_view path) override {
    return real_.create(path);
  }
  host::Status close(host::Handle handle) override {
    return real_.close(handle);
  }
  host::Outcome<std::size_t> read(host::Handle handle,
                                  std::span<std::uint8_t> buffer) override {
    return real_.read(handle, buffer);
  }
  host::Outcome<std::size_t>
  write(host::Handle handle, std::span<const std::uint8_t> bytes) override {
    return real_.write(handle, bytes);
  }
  host::Outcome<std::uint64_t> seek(host::Handle handle, std::int64_t offset,
                                    host::SeekOrigin origin) override {
    return real_.seek(handle, offset, origin);
  }
  host::Outcome<std::int64_t> file_time(host::Handle handle) override {
    return real_.file_time(handle);
  }
  host::Outcome<host::DeviceInfo> device_info(host::Handle handle) override {
    auto info = real_.device_info(handle);
    info.value.console_input = false;
    info.value.console_output = false;
    return info;
  }
  host::DosError extended_error() override { return real_.extended_error(); }
  host::DosVersion version() override { return real_.version(); }
  host::DriveIndex current_drive() override { return real_.current_drive(); }
  void select_drive(host::DriveIndex drive) override {
    real_.select_drive(drive);
  }
  bool drive_exists(host::DriveNumber drive) override {
    return real_.drive_exists(drive);
  }
  host::Outcome<std::string>
  current_directory(host::DriveNumber drive) override {
    return real_.current_directory(drive);
  }
  void reset_disk() override { real_.reset_disk(); }
  host::Outcome<std::string> find_first(std::string_view pattern,
                                        host::SearchRecord &search) override {
    return real_.find_first(pattern, search);
  }
  host::Outcome<std::string> find_next(host::SearchRecord &search) override {
    return real_.find_next(search);
  }
  host::Status delete_file(std::string_view path) override {
    return real_.delete_file(path);
  }
  host::Status replace_file(std::string_view path,
                            std::span<const std::uint8_t> bytes) override {
    return real_.replace_file(path, bytes);
  }
  std::vector<std::string> environment() override {
    return real_.environment();
  }
  host::Status rename_file(std::string_view from,
                           std::string_view to) override {
    return real_.rename_file(from, to);
  }
  void ignore_ctrl_c() override {}
  bool ctrl_c_checking() override { return true; }
  void set_ctrl_c_checking(bool) override {}
  void console_write(std::string_view) override {}
  void flush_keyboard() override {}
  void read_key() override {}
  [[noreturn]] void terminate(std::uint8_t status) override {
    throw StepsEnded{status};
  }

private:
  host::Dos &real_;
};

void write_line(std::FILE *stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

} // namespace

void start_sysop_run() {
  static SysopDos layer(host::system_dos());
  start_run("NOCARRIE", layer);
}

FailureNumber attempt(const std::function<void()> &steps) {
  try {
    steps();
  } catch (const StepsEnded &) {
    FailureNumber failure = current_failure();
    // An end without a failure is end_program, which nocarrier never asks.
    return failure != 0 ? failure : 255;
  }
  return 0;
}

bool file_exists(std::string_view name) {
  NameConversion converted = convert_name(name);
  if (converted.failure != 0)
    return false;
  auto opened = dos().open(converted.path.text, host::Access::Read);
  if (opened.ok())
    dos().close(opened.value);
  return opened.error != host::DosError::FileNotFound &&
         opened.error != host::DosError::PathNotFound;
}

bool read_whole_file(std::string_view name, std::string &bytes) {
  NameConversion converted = convert_name(name);
  if (converted.failure != 0)
    return false;
  host::Dos &d = dos();
  auto opened = d.open(converted.path.text, host::Access::Read);
  if (!opened.ok())
    return false;
  bytes.clear();
  std::string block(1 << 16, '\0');
  bool read_all = true;
  for (;;) {
    auto got = d.read(opened.value,
                      std::span(reinterpret_cast<std::uint8_t *>(block.data()),
                                block.size()));
    if (!got.ok() || got.value == 0) {
      read_all = got.ok();
      break;
    }
    bytes.append(block, 0, got.value);
  }
  d.close(opened.value);
  return read_all;
}

host::DosError write_refusal(std::string_view name) {
  NameConversion converted = convert_name(name);
  if (converted.failure != 0)
    return host::DosError::PathNotFound;
  host::Dos &d = dos();
  auto opened = d.open(converted.path.text, host::Access::Write);
  if (!opened.ok())
    return opened.error;
  d.close(opened.value);
  return host::DosError::None;
}

void say(std::string_view line) {
  write_line(stdout, line);
}

void complain(std::string_view line) {
  std::fflush(stdout);
  write_line(stderr, line);
}

} // namespace nocarrier::sysop
