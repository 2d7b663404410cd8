#include "sysop/sysop_run.h"

#include "host/proxy_dos.h"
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
// attempt, no report reaches the console or the system log, Ctrl-C stops
// nocarrier as any program, and no handle counts as the console, so that no
// failure waits for a key.
class SysopDos final : public host::ProxyDos {
public:
  using ProxyDos::ProxyDos;

  host::Outcome<host::DeviceInfo> device_info(host::Handle handle) override {
    auto info = wrapped().device_info(handle);
    info.value.console_input = false;
    info.value.console_output = false;
    return info;
  }
  void ignore_ctrl_c() override {}
  bool ctrl_c_checking() override { return true; }
  void set_ctrl_c_checking(bool) override {}
  // What the sysop is told here goes to the sysop's own screen.
  void system_log(std::string_view, std::string_view) override {}
  void console_write(std::string_view) override {}
  void flush_keyboard() override {}
  void read_key() override {}
  [[noreturn]] void terminate(std::uint8_t status) override {
    throw StepsEnded{status};
  }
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
    // Every end of a run of steps is a failure's: nocarrier never ends one
    // itself.
    return current_failure();
  }
  return NoFailure;
}

bool file_exists(std::string_view name) {
  NameConversion converted = convert_name(name);
  if (converted.failure != NoFailure)
    return false;
  auto opened = dos().open(converted.path.text, host::Access::Read);
  if (opened.ok())
    dos().close(opened.value);
  return opened.error != host::DosError::FileNotFound &&
         opened.error != host::DosError::PathNotFound;
}

bool read_whole_file(std::string_view name, std::string &bytes) {
  NameConversion converted = convert_name(name);
  if (converted.failure != NoFailure)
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
  if (converted.failure != NoFailure)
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
