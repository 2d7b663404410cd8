// How a run starts and ends: the failure report, the key prompt, the exit
// status. No operation returns an error; it raises a failure number here.
#pragma once

#include "host/dos.h"
#include "textio/report_site.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nocarrier {

// The failure numbers a run can end with, by the texts they are reported
// with; NoFailure while none is.
enum FailureNumber : std::uint8_t {
  NoFailure = 0,
  IllegalFunctionCall = 5,
  OutOfMemory = 7,
  OutOfStringSpace = 14,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadRecordNumber = 63,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// The text a failure number is reported with.
std::string_view failure_text(FailureNumber number);

// The report location of a call site, as printed: hhhh:hhhh.
std::string report_location(const ReportSite &where);

// Prepares a run of the program whose 8-character name field is given
// ("TALWICK ", "TALWEND ") on the DOS services given.
void start_run(std::string_view program_name_field,
               host::Dos &dos = host::system_dos());

// The DOS services of the current run.
host::Dos &dos();

// The failure number the run ended with, or 0: for a program that goes on
// after a run of steps ended.
FailureNumber current_failure();

// A line for the sysop in the host's system log, under the program's name:
// the node's directory (its DOS path, and the host's own where it says
// more), the caller once noted, and the text, as in
//   C:\SRV\BBS\NODE1\ (/srv/bbs/node1): caller "JOHN DOE": TEXT
// Bytes that could break or forge a line (control bytes, DEL, bytes from
// 0x80, a backslash before an x, and in the caller's name the quote) are
// written as \xHH; a name longer than 128 bytes is cut there, with "..."
// after its quote. Logging never fails the run.
void log_event(std::string_view text);
// The same with an offender named after the caller, escaped as the caller
// is: ...: caller "JOHN DOE": offender "ANN": TEXT
void log_offender_event(std::string_view offender, std::string_view text);

// A warning for the sysop where the sysop looks and the BBS does not: a
// line on standard error, "talwick: warning: " and the text, and the
// system log.
void warn_sysop(std::string_view text);

// A step of the program's own that a failure takes after its report, before
// the run ends: what a run can still keep safe. A failure within the step
// ends the run at once, with nothing more told; the step is taken once.
// An empty step takes the one set before away.
void at_failure(std::function<void()> step);
// What is lost should that step fail, from here on: the system log is told
// it after the step's failure (the console has the run's report already).
void tell_loss_at_failed_step(std::string_view loss);
// The caller of this run, for every line logged from here on.
void note_caller(std::string_view name);

// The name a program that starts no run (dos-command) logs under; start_run
// gives the others theirs ("talwick").
void name_log_source(std::string_view program);

[[noreturn]] void raise_failure(FailureNumber number, ReportSite where);

[[noreturn]] void end_program(ReportSite where);

[[noreturn]] void finish_run(std::uint8_t exit_status);

// Ctrl-C checking as the run found it: put back for each started command and
// at the end, saved again (and switched off) after each command.
void restore_ctrl_c_checking();
void save_ctrl_c_checking();

// The failure number for a critical device error, raised by the operation
// whose call struck it, at its own location; asks for the disk reset a
// write-protected disk needs first. The failed call has already returned, so
// there is no critical-error state to clear.
FailureNumber critical_failure_number(const host::CriticalError &error);

// The failure number for a refused DOS call: that of its critical device
// error, if it struck one, else the one given.
FailureNumber critical_or(const host::Status &status, FailureNumber other);

// The failure number for a refused transfer or close: a character device
// gives 57, a disk file the sharing test.
FailureNumber transfer_failure_number(host::Handle handle);

// The sharing test: 70 for a sharing or lock violation, else 75.
FailureNumber sharing_test();

} // namespace nocarrier
