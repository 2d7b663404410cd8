#include "textio/failure.h"

#include "host/common/ascii.h"
#include "textio/files.h"
#include "textio/messages.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <thread>

namespace nocarrier {

namespace {

// What a run keeps from start_run to its end.
struct RunState {
  host::Dos *dos = nullptr;
  std::string program_name = "        ";
  bool input_is_console = false;
  bool output_is_console = false;
  bool saved_ctrl_c_checking = true;
  FailureNumber current_failure = NoFailure;
  ReportSite location;    // of the failure, or of end_program
  std::string log_source; // the tag in the system log: "talwick"
  std::optional<std::string> caller;
  std::function<void()> failure_step;
  std::string failure_step_loss;
  bool failure_step_taken = false;
  bool told = false; // no more reports: the run's failure has been told
};

RunState &run() {
  static RunState state;
  return state;
}

std::string_view message_text(MessageGroup group, std::uint8_t number) {
  const Message *message = find_message(group, number);
  return message != nullptr ? message->text : std::string_view{};
}

std::string_view piece_text(std::uint8_t number) {
  return message_text(MessageGroup::ReportPiece, number);
}

// A handle is the console when it is a character device with the console
// input or output bit; a file, NUL or a serial port counts as redirected.
bool is_console(host::Dos &dos, host::Handle handle) {
  auto info = dos.device_info(handle);
  return info.ok() && info.value.character_device &&
         (info.value.console_input || info.value.console_output);
}

void write_report(std::string_view text) {
  RunState &state = run();
  std::string report = "\r\n";
  report += text;
  report += piece_text(piece::in);
  report += piece_text(piece::module);
  report += state.program_name;
  report += piece_text(piece::at_address);
  report += report_location(state.location);
  report += "\r\n";
  // One write, straight to standard output: the report never waits behind
  // buffered output and never goes to standard error.
  dos().console_write(report);
  log_event(std::string_view(report).substr(2, report.size() - 4));
}

void key_prompt() {
  host::Dos &d = dos();
  d.console_write("\r\n");
  d.console_write(piece_text(piece::hit_any_key));
  // A short pause, so that a key already on its way is not taken as the
  // answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  d.flush_keyboard();
  d.read_key();
  d.flush_keyboard(); // the rest of an extended key or escape sequence
  d.console_write("\r\n");
}

// The host ends the process; a compiler cannot see that through the virtual
// call, hence the abort that is never reached.
[[noreturn]] void end_process(host::Dos &d, std::uint8_t status) {
  d.terminate(status);
  std::abort();
}

// Before the first step the report is the text alone, and the run still
// ends with 255: a run that could not start has not succeeded.
[[noreturn]] void set_up_failure(host::Dos &d, std::uint8_t which) {
  std::string_view text = message_text(MessageGroup::SetUpFailure, which);
  d.console_write(text);
  log_event(text);
  end_process(d, 255);
}

// Bytes that could break or forge a line as \xHH: control bytes, DEL and
// bytes from 0x80, a backslash that would read as the start of such an
// escape, and in a quoted text the quote. Any other backslash, as in a DOS
// path, stays as it is.
void append_escaped(std::string &line, std::string_view text,
                    bool quoted = false) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    bool escape_start =
        byte == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
    if (byte < 0x20 || byte >= 0x7F || escape_start ||
        (quoted && byte == '"')) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      line += escaped;
    } else {
      line += text[i];
    }
  }
}

// The node's directory, the working directory: its DOS path, and the host's
// own name of it where that says more (its case, its long names).
std::string node_directory() {
  host::Dos &d = dos();
  host::DriveIndex drive = d.current_drive();
  std::string path{static_cast<char>('A' + drive.value), ':'};
  if (auto directory = d.current_directory(host::number_of(drive));
      directory.ok()) {
    path += '\\';
    path += directory.value;
    if (path.back() != '\\')
      path += '\\';
  }
  std::string line;
  append_escaped(line, path);
  std::string on_host = d.host_working_directory();
  if (!on_host.empty() && on_host != path && on_host + '\\' != path) {
    line += " (";
    append_escaped(line, on_host);
    line += ')';
  }
  return line;
}

// Enough of a caller's name to tell who it was; no more, so that a hostile
// drop file cannot make the line too long for the log to take.
constexpr std::size_t logged_name_length = 128;

// ": WHO \"NAME\"", the name escaped and cut.
void append_name(std::string &line, std::string_view who,
                 std::string_view name) {
  line += ": ";
  line += who;
  line += " \"";
  append_escaped(line, name.substr(0, logged_name_length), true);
  line += '"';
  if (name.size() > logged_name_length)
    line += "...";
}

void log_line(const std::optional<std::string_view> &offender,
              std::string_view text) {
  try {
    RunState &state = run();
    std::string line = node_directory();
    if (state.caller)
      append_name(line, "caller", *state.caller);
    if (offender)
      append_name(line, "offender", *offender);
    line += ": ";
    append_escaped(line, text);
    dos().system_log(state.log_source, line);
  } catch (const std::exception &) {
    // No memory for the line: it is lost, and the run goes on as it would.
  }
}

} // namespace

std::string_view failure_text(FailureNumber number) {
  // Every failure number has its text (the message test holds them all).
  return find_message(MessageGroup::RunFailure, number)->text;
}

std::string report_location(const ReportSite &where) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X",
                static_cast<unsigned>(where.segment),
                static_cast<unsigned>(where.offset));
  return text;
}

host::Dos &dos() {
  RunState &state = run();
  if (state.dos == nullptr)
    state.dos = &host::system_dos();
  return *state.dos;
}

void start_run(std::string_view program_name_field, host::Dos &d) {
  try {
    RunState &state = run();
    state = RunState{};
    state.dos = &d;
    state.program_name = std::string(program_name_field);
    state.program_name.resize(8, ' ');
    // The tag is the program's name as it is started: "talwick".
    state.log_source = host::to_lower_ascii(state.program_name);
    state.log_source.erase(state.log_source.find_last_not_of(' ') + 1);
    d.ignore_ctrl_c();
    // Critical device errors come back as outcomes of the DOS call that
    // struck them, and each caller turns them into its failure number
    // (critical_or, critical_failure_number); the steps use no trapping
    // arithmetic. So there are no vectors to take over.
    state.output_is_console = is_console(d, 1);
    state.input_is_console = is_console(d, 0);
    save_ctrl_c_checking();
  } catch (const std::bad_alloc &) {
    set_up_failure(d, set_up::out_of_memory);
  } catch (const std::exception &) {
    set_up_failure(d, set_up::run_time_initialization);
  }
}

void restore_ctrl_c_checking() {
  dos().set_ctrl_c_checking(run().saved_ctrl_c_checking);
}

void save_ctrl_c_checking() {
  host::Dos &d = dos();
  run().saved_ctrl_c_checking = d.ctrl_c_checking();
  d.set_ctrl_c_checking(false);
}

FailureNumber current_failure() {
  return run().current_failure;
}

void log_event(std::string_view text) {
  log_line(std::nullopt, text);
}

void log_offender_event(std::string_view offender, std::string_view text) {
  log_line(offender, text);
}

void warn_sysop(std::string_view text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: warning: %.*s\n", run().log_source.c_str(),
               static_cast<int>(text.size()), text.data());
  log_event(text);
}

void note_caller(std::string_view name) {
  run().caller = std::string(name);
}

void name_log_source(std::string_view program) {
  run().log_source = std::string(program);
}

void at_failure(std::function<void()> step) {
  run().failure_step = std::move(step);
}

void tell_loss_at_failed_step(std::string_view loss) {
  run().failure_step_loss = std::string(loss);
}

void raise_failure(FailureNumber number, ReportSite where) {
  RunState &state = run();
  if (state.failure_step_taken) {
    state.told = true; // the step failed: the report has been made
    if (!state.failure_step_loss.empty())
      log_event(std::string(failure_text(number)) + " at address " +
                report_location(where) +
                ", after the failure: " + state.failure_step_loss);
    finish_run(255);
  }
  state.current_failure = number;
  state.location = where;
  write_report(failure_text(number));
  if (state.failure_step) {
    state.failure_step_taken = true;
    state.failure_step();
  }
  finish_run(255);
}

void end_program(ReportSite where) {
  RunState &state = run();
  state.current_failure = NoFailure;
  state.location = where;
  finish_run(0);
}

void finish_run(std::uint8_t exit_status) {
  RunState &state = run();
  // Every buffer reaches its file before the prompt waits. A file that
  // fails to close is reported with the location of the run's end and
  // forgotten, and the others are closed all the same.
  while (!open_files().empty()) {
    if (FailureNumber failure = close_open_file(open_files().begin());
        failure != NoFailure && !state.told) {
      state.current_failure = failure;
      write_report(failure_text(failure));
      exit_status = 255;
    }
  }
  if (state.current_failure != NoFailure && state.input_is_console &&
      state.output_is_console)
    key_prompt();
  restore_ctrl_c_checking();
  end_process(dos(), exit_status);
}

FailureNumber critical_failure_number(const host::CriticalError &error) {
  host::Dos &d = dos();
  if (error.code == 0)
    d.reset_disk(); // write-protected: give DOS its buffers back first
  if (sharing_test() == PermissionDenied)
    return PermissionDenied;
  bool disk = error.device == host::DeviceClass::Disk;
  switch (error.code) {
  case 0x00:
    return PermissionDenied; // write-protected
  case 0x01:
    return DeviceUnavailable; // unit does not exist
  case 0x09:
    return OutOfPaper; // out of paper
  case 0x0A:
    return DeviceFault; // write fault
  case 0x02:
    return disk ? DiskNotReady : DeviceTimeout; // not ready
  case 0x07:
    return disk ? DiskMediaError : DeviceIoError; // medium not recognised
  default:
    return DeviceIoError;
  }
}

FailureNumber critical_or(const host::Status &status, FailureNumber other) {
  return status.error == host::DosError::Critical
             ? critical_failure_number(status.critical)
             : other;
}

FailureNumber sharing_test() {
  host::DosError error = dos().extended_error();
  return error == host::DosError::SharingViolation ||
                 error == host::DosError::LockViolation
             ? PermissionDenied
             : PathFileAccessError;
}

FailureNumber transfer_failure_number(host::Handle handle) {
  auto info = dos().device_info(handle);
  return info.ok() && info.value.character_device ? DeviceIoError
                                                  : sharing_test();
}

} // namespace nocarrier
