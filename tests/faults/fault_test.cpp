// Whole runs of talwick and talwend in which each host operation fails once,
// in each way that operation can fail. A clean run records its operations
// and the files as they stood before each; the run in which operation k
// fails must end with the failure report the failure tables give for that
// outcome and status 255 (or, where the outcome is no failure, go on to a
// normal end), and leave the files as the clean run had them when operation
// k came: nothing is undone, and nothing else is written.
#include "logoff/logoff_cleanup.h"
#include "logon/logon_check.h"

#include "textio/open_error_cases.h"
#include "textio/text_file_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;
using host::DosError;

// Every file of the BBS directory by name, with its bytes.
using Files = std::map<std::string, std::string>;

// The ways a host operation can fail, and some that are none: a command
// that starts and fails, or ends with an error, or runs until its bound.
enum class Outcome : std::uint8_t {
  FileNotFound,
  PathNotFound,
  TooManyFiles,
  AccessDenied,
  SharingViolation,
  LockViolation,
  DirectoryFull,
  InvalidHandle,
  InvalidFunction,
  InvalidDrive,
  NoMoreFiles,
  NoMemory,
  BadEnvironment,
  BadFormat,
  ShortWrite,
  CommandFails,
  CommandEndsWithError,
  CommandEndedAtBound,
  // Critical device errors from here on.
  WriteProtected,
  UnknownUnit,
  NotReady,
  UnknownMedium,
  WriteFault,
  ReadFault,
  SharingByDevice, // a sharing violation that DOS hands to its handler
  LockByDevice,
};

struct Kind {
  const char *name;
  Fault fault;
};

Fault refusal(DosError error, DosError extended) {
  return {refused(error), extended};
}

Fault refusal(DosError error) {
  return refusal(error, error);
}

// DOS tells of a critical error through 59h as 13h plus its code, unless
// the cause was a sharing or lock violation.
Fault device_error(std::uint8_t code, DosError extended) {
  return {critical(code), extended};
}

Fault device_error(std::uint8_t code) {
  return device_error(code, static_cast<DosError>(0x13 + code));
}

const Kind &kind_of(Outcome outcome) {
  using enum Outcome;
  static const std::map<Outcome, Kind> kinds = {
      {FileNotFound, {"file not found", refusal(DosError::FileNotFound)}},
      {PathNotFound, {"path not found", refusal(DosError::PathNotFound)}},
      {TooManyFiles,
       {"too many open files", refusal(DosError::TooManyOpenFiles)}},
      {AccessDenied, {"access denied", refusal(DosError::AccessDenied)}},
      {SharingViolation,
       {"sharing violation",
        refusal(DosError::AccessDenied, DosError::SharingViolation)}},
      {LockViolation,
       {"lock violation",
        refusal(DosError::AccessDenied, DosError::LockViolation)}},
      {DirectoryFull,
       {"directory full",
        refusal(DosError::AccessDenied, DosError::CannotMake)}},
      {InvalidHandle, {"invalid handle", refusal(DosError::InvalidHandle)}},
      {InvalidFunction,
       {"invalid function", refusal(DosError::InvalidFunction)}},
      {InvalidDrive, {"invalid drive", refusal(DosError::InvalidDrive)}},
      {NoMoreFiles, {"no more files", refusal(DosError::NoMoreFiles)}},
      {NoMemory, {"not enough memory", refusal(DosError::NotEnoughMemory)}},
      {BadEnvironment, {"bad environment", refusal(DosError::BadEnvironment)}},
      {BadFormat, {"bad format", refusal(DosError::BadFormat)}},
      {ShortWrite, {"short write", {{}, DosError::None, true}}},
      {CommandFails, {"command that starts and fails", {}}},
      {CommandEndsWithError,
       {"command that ends with status 3", {{}, {}, false, {false, 3}}}},
      {CommandEndedAtBound,
       {"command ended at its bound", {{}, {}, false, {true, 143}}}},
      {WriteProtected, {"write-protected disk", device_error(0x00)}},
      {UnknownUnit, {"unknown unit", device_error(0x01)}},
      {NotReady, {"drive not ready", device_error(0x02)}},
      {UnknownMedium, {"unknown medium", device_error(0x07)}},
      {WriteFault, {"write fault", device_error(0x0A)}},
      {ReadFault, {"read fault", device_error(0x0B)}},
      {SharingByDevice,
       {"sharing violation as a device error",
        device_error(0x0C, DosError::SharingViolation)}},
      {LockByDevice,
       {"lock violation as a device error",
        device_error(0x0C, DosError::LockViolation)}},
  };
  return kinds.at(outcome);
}

bool is_device_error(Outcome outcome) {
  return outcome >= Outcome::WriteProtected;
}

// What each operation can return besides success, after the DOS function
// it stands for.
const std::vector<Outcome> &outcomes_of(Operation operation) {
  using enum Outcome;
  static const std::map<Operation, std::vector<Outcome>> outcomes = {
      {Operation::Open,
       {FileNotFound, PathNotFound, TooManyFiles, AccessDenied,
        SharingViolation, LockViolation, InvalidFunction, UnknownUnit, NotReady,
        UnknownMedium, ReadFault, SharingByDevice}},
      {Operation::Create,
       {FileNotFound, PathNotFound, TooManyFiles, AccessDenied,
        SharingViolation, DirectoryFull, WriteProtected, NotReady, WriteFault,
        SharingByDevice}},
      {Operation::Close, {InvalidHandle, WriteProtected, NotReady, WriteFault}},
      {Operation::Read,
       {AccessDenied, LockViolation, InvalidHandle, NotReady, UnknownMedium,
        ReadFault, LockByDevice}},
      {Operation::Write,
       {AccessDenied, LockViolation, InvalidHandle, ShortWrite, WriteProtected,
        NotReady, WriteFault, LockByDevice}},
      {Operation::Seek, {InvalidFunction, InvalidHandle}},
      {Operation::DeviceInfo, {InvalidFunction, InvalidHandle}},
      // 68h fails only for an invalid handle, or with a critical error of
      // the disk it writes to: the rows of the error table that a sync of
      // the file and its directory meets (EBADF, EROFS, EIO; not ready for
      // a medium that went away).
      {Operation::Commit,
       {InvalidHandle, WriteProtected, NotReady, WriteFault}},
      {Operation::FileIdentity, {InvalidHandle}},
      {Operation::Hold, {SharingViolation}},
      {Operation::DriveExists, {InvalidDrive}},
      {Operation::CurrentDirectory, {InvalidDrive}},
      {Operation::FindFirst,
       {FileNotFound, PathNotFound, NoMoreFiles, UnknownUnit, NotReady,
        UnknownMedium, ReadFault}},
      {Operation::FindNext, {NoMoreFiles, NotReady, ReadFault}},
      {Operation::DeleteFile,
       {FileNotFound, PathNotFound, AccessDenied, SharingViolation,
        WriteProtected, NotReady, SharingByDevice}},
      {Operation::RenameFile,
       {FileNotFound, PathNotFound, AccessDenied, SharingViolation,
        WriteProtected, NotReady, SharingByDevice}},
      {Operation::Execute,
       {InvalidFunction, FileNotFound, PathNotFound, TooManyFiles, AccessDenied,
        NoMemory, BadEnvironment, BadFormat, NotReady, CommandFails,
        CommandEndsWithError, CommandEndedAtBound}},
      {Operation::CheckProgram,
       {FileNotFound, PathNotFound, AccessDenied, NotReady}},
  };
  return outcomes.at(operation);
}

std::string_view operation_name(Operation operation) {
  static const std::map<Operation, std::string_view> names = {
      {Operation::Open, "open"},
      {Operation::Create, "create"},
      {Operation::Close, "close"},
      {Operation::Read, "read"},
      {Operation::Write, "write"},
      {Operation::Seek, "seek"},
      {Operation::DeviceInfo, "device information"},
      {Operation::Commit, "commit"},
      {Operation::FileIdentity, "file identity"},
      {Operation::Hold, "hold"},
      {Operation::DriveExists, "drive test"},
      {Operation::CurrentDirectory, "current directory"},
      {Operation::FindFirst, "find first"},
      {Operation::FindNext, "find next"},
      {Operation::DeleteFile, "delete"},
      {Operation::RenameFile, "rename"},
      {Operation::Execute, "execute"},
      {Operation::CheckProgram, "program check"},
  };
  return names.at(operation);
}

// One operation of a clean run, and the files as they stood before it.
struct Step {
  Operation operation;
  std::string name;
  host::Handle handle;
  host::Access access;
  std::string bytes;
  Files before;
};

// A command line as the command interpreter received it, with the text of
// the file a mail sends, and the operation that started it.
struct Command {
  std::size_t step;
  std::string text;
};

struct Record {
  std::vector<Step> steps;
  Files after;
  std::vector<Command> commands;

  // The files before operation k; after the run for k past the last.
  [[nodiscard]] const Files &state(std::size_t k) const {
    return k < steps.size() ? steps[k].before : after;
  }
};

OpenMode mode_of(host::Access access) {
  switch (access) {
  case host::Access::Read:
    return OpenMode::Input;
  case host::Access::Write:
    return OpenMode::Output;
  case host::Access::ReadWrite:
    break;
  }
  return OpenMode::Append;
}

// The open that follows the creation of a missing file.
bool is_reopen(const std::vector<Step> &steps, std::size_t k) {
  return k >= 2 && steps[k - 1].operation == Operation::Close &&
         steps[k - 2].operation == Operation::Create;
}

// Whether the outcome can meet this call. A writing open that is told "not
// found" creates the file, which only means something where the file is
// missing; there the clean run created it. A write of nothing cannot be cut
// short.
bool applies(const std::vector<Step> &steps, std::size_t k, Outcome outcome) {
  const Step &step = steps[k];
  if (outcome == Outcome::FileNotFound && step.operation == Operation::Open &&
      mode_of(step.access) != OpenMode::Input && !is_reopen(steps, k))
    return k + 1 < steps.size() && steps[k + 1].operation == Operation::Create;
  return outcome != Outcome::ShortWrite || !step.bytes.empty();
}

bool names(const Step &step, std::string_view file) {
  return step.name.ends_with(file);
}

bool came_before(const std::vector<Step> &steps, std::size_t k,
                 Operation operation, std::string_view file) {
  return std::any_of(steps.begin(), steps.begin() + static_cast<long>(k),
                     [&](const Step &step) {
                       return step.operation == operation &&
                              (file.empty() || names(step, file));
                     });
}

// A call that only looks for what a killed logon may have left: the new
// marker beside the old one, taken as the marker before the new one is
// written and removed at logoff, and the old marker after the command that
// deletes it. The run goes on whatever it meets.
bool looks_for_leftovers(const std::vector<Step> &steps, std::size_t k) {
  const Step &step = steps[k];
  if (step.operation == Operation::RenameFile)
    return !came_before(steps, k, Operation::Create, "DROPCR.NEW");
  if (step.operation == Operation::FindFirst)
    return names(step, "DROPCR.NEW") ||
           (names(step, "DROPCR.CHK") &&
            came_before(steps, k, Operation::Execute, {}));
  return false;
}

// The first look for the state file, where a run finds how the last logon
// ended; a later one is that of its removal.
bool looks_for_state(const std::vector<Step> &steps, std::size_t k) {
  auto is_look = [](const Step &step) {
    return step.operation == Operation::FindFirst && names(step, "DROPCR.STA");
  };
  return is_look(steps[k]) &&
         std::none_of(steps.begin(), steps.begin() + static_cast<long>(k),
                      is_look);
}

bool is_conversion(const Step &step) {
  return step.operation == Operation::DriveExists ||
         step.operation == Operation::CurrentDirectory;
}

// The calls of a logon that bound its tracking of the caller: the close of
// DOOR.SYS, once the caller is known; the close of the marker's Append
// open, once it holds the last logon's drops; the first of the record that
// the logon is done (the name conversion of the state file's open); and
// the close of that record's write.
struct Tracking {
  std::size_t known = 0;
  std::size_t settled = 0;
  std::size_t record = 0;
  std::size_t recorded = 0;
};

Tracking tracking_of(const std::vector<Step> &steps) {
  Tracking t;
  while (t.known < steps.size() &&
         !(names(steps[t.known], "DOOR.SYS") &&
           steps[t.known].operation == Operation::Open))
    ++t.known;
  while (t.known < steps.size() && steps[t.known].operation != Operation::Close)
    ++t.known;
  while (t.settled < steps.size() &&
         !(names(steps[t.settled], "DROPCR.CHK") &&
           steps[t.settled].operation == Operation::Open &&
           steps[t.settled].access == host::Access::ReadWrite))
    ++t.settled;
  while (t.settled < steps.size() &&
         steps[t.settled].operation != Operation::Close)
    ++t.settled;
  t.record = t.settled + 1;
  while (t.record < steps.size() &&
         !(names(steps[t.record], "DROPCR.STA") &&
           steps[t.record].operation != Operation::FindFirst))
    ++t.record;
  t.recorded = t.record;
  while (t.record > t.settled + 1 && is_conversion(steps[t.record - 1]))
    --t.record;
  while (t.recorded < steps.size() &&
         steps[t.recorded].operation != Operation::Write)
    ++t.recorded;
  while (t.recorded < steps.size() &&
         steps[t.recorded].operation != Operation::Close)
    ++t.recorded;
  return t;
}

// Whether a logon that fails at call k tracks its caller in the state file:
// once it knows the caller (the last logon tracked none here), until the
// record that it is done is on the disk.
bool tracks_caller(const std::vector<Step> &steps, std::size_t k) {
  Tracking t = tracking_of(steps);
  return t.known < k && k <= t.recorded;
}

// Whether call k is of the record that the logon is done, which comes after
// the new marker is written whole.
bool records_done(const std::vector<Step> &steps, std::size_t k) {
  Tracking t = tracking_of(steps);
  return t.record <= k && k <= t.recorded;
}

// The name conversions at the start of a run that only look (for the
// directory to hold, for the state file): where they fail, the same
// failure comes at the first file the run opens, as ever. They come before
// the first look for a file.
bool only_looks(const std::vector<Step> &steps, std::size_t k) {
  for (std::size_t c = 0; c < k; ++c)
    if (steps[c].operation == Operation::FindFirst ||
        steps[c].operation == Operation::Open)
      return false;
  return is_conversion(steps[k]);
}

// The state file as a run keeps it, with the identity of DOOR.SYS, which
// differs from run to run, as "<door.sys>".
std::string normalised_state(std::string bytes) {
  std::size_t line = bytes.find("\r\n");
  if (line == std::string::npos)
    return bytes;
  line += 2;
  std::size_t end = std::min(bytes.find("\r\n", line), bytes.size());
  if (end > line)
    bytes.replace(line, end - line, "<door.sys>");
  return bytes;
}

// The failure text the failure tables give for the outcome of the call;
// empty where the run goes on.
std::string failure_for(const std::vector<Step> &steps, std::size_t k,
                        Outcome outcome) {
  using enum Outcome;
  const Step &step = steps[k];
  if (looks_for_leftovers(steps, k) || only_looks(steps, k))
    return "";
  // The look for the state file: none found is none there.
  if (looks_for_state(steps, k) && !is_device_error(outcome))
    return "";
  if (is_device_error(outcome)) {
    // While the command starts, the run's own critical-error handler is not
    // in force: DOS fails the start, which is a start that failed.
    if (step.operation == Operation::Execute ||
        step.operation == Operation::CheckProgram)
      return "Illegal function call";
    static const std::map<Outcome, std::string> device_errors = {
        {WriteProtected, "Permission denied"},
        {UnknownUnit, "Device unavailable"},
        {NotReady, "Disk not ready"},
        {UnknownMedium, "Disk-media error"},
        {WriteFault, "Device fault"},
        {ReadFault, "Device I/O error"},
        {SharingByDevice, "Permission denied"},
        {LockByDevice, "Permission denied"},
    };
    return device_errors.at(outcome);
  }
  bool sharing = outcome == SharingViolation || outcome == LockViolation;
  bool denied = sharing || outcome == AccessDenied;
  switch (step.operation) {
  case Operation::Open:
  case Operation::Create: {
    // The open tests' table: the same cases, one of its calls failing.
    bool create = step.operation == Operation::Create;
    OpenMode mode = mode_of(create ? steps[k - 1].access : step.access);
    // A writing open told "not found" creates the file.
    if (!create && outcome == FileNotFound && mode != OpenMode::Input &&
        !is_reopen(steps, k))
      return "";
    const Fault &fault = kind_of(outcome).fault;
    const open_errors::OpenErrorCase *c =
        open_errors::case_for(mode, create, is_reopen(steps, k) ? 1 : 0,
                              fault.status.error, fault.extended);
    if (c == nullptr)
      return std::string("no case in the open table for ") +
             kind_of(outcome).name;
    return c->failure;
  }
  case Operation::Close:
  case Operation::Commit:
  case Operation::Read:
  case Operation::Write:
    if (outcome == ShortWrite)
      return "Disk full";
    return sharing ? "Permission denied" : "Path/File access error";
  case Operation::Seek:
    return "Bad record number";
  case Operation::DeviceInfo:   // not the console: no key prompt after it
  case Operation::FileIdentity: // the marker's entries count as of another
                                // logon
    return "";
  case Operation::Hold:
    return "Permission denied";
  case Operation::DriveExists:
  case Operation::CurrentDirectory:
    return "Device unavailable";
  case Operation::FindFirst:
    return "File not found";
  case Operation::FindNext:
    return ""; // no further match
  case Operation::DeleteFile:
    return denied ? "Path/File access error" : "File not found";
  case Operation::RenameFile:
    if (outcome == FileNotFound)
      return "File not found";
    if (outcome == PathNotFound)
      return "Path not found";
    return sharing ? "Permission denied" : "Path/File access error";
  case Operation::Execute:
    if (outcome == CommandFails || outcome == CommandEndsWithError ||
        outcome == CommandEndedAtBound)
      return "";
    return outcome == NoMemory ? "Out of memory" : "Illegal function call";
  case Operation::CheckProgram:
    return "Illegal function call";
  }
  return "no failure text";
}

// The files a run in which call k had the outcome ends with. A run that
// fails leaves them as they were when the call came, except for the
// writes: a write refused without a device error leaves the file open for
// the end of the run to write out. A short write stores nothing, and a
// device error while a file is written out forgets the file. A logon that
// knows its caller tracks them at its failure.
Files written_by_failure(const Record &clean, std::size_t k, Outcome outcome);

Files files_for(const Record &clean, std::size_t k, Outcome outcome,
                bool goes_on) {
  const Step &step = clean.steps[k];
  if (goes_on && step.operation == Operation::FileIdentity &&
      names(clean.steps[k - 1], "DOOR.SYS")) {
    Files files = clean.after; // the state keeps no identity of DOOR.SYS
    files["dropcr.sta"] = "done\r\n\r\n";
    return files;
  }
  // A logoff that cannot find the state takes the marker for one that no
  // completed logon wrote, and keeps it.
  if (goes_on &&
      (looks_for_state(clean.steps, k) || only_looks(clean.steps, k)) &&
      clean.state(0).contains("dropcr.sta"))
    return clean.state(k);
  if (goes_on)
    return clean.after;
  Files files = written_by_failure(clean, k, outcome);
  if (tracks_caller(clean.steps, k))
    files["dropcr.sta"] = "failed\r\n<door.sys>\r\nNEW CALLER\r\n";
  // The new marker, written whole, names no one but the caller, whom the
  // state tracks instead.
  if (records_done(clean.steps, k))
    files.erase("dropcr.new");
  return files;
}

Files written_by_failure(const Record &clean, std::size_t k, Outcome outcome) {
  Files files = clean.state(k);
  const Step &step = clean.steps[k];
  if (step.operation != Operation::Write || is_device_error(outcome) ||
      outcome == Outcome::ShortWrite)
    return files;
  for (std::size_t c = k + 1; c < clean.steps.size(); ++c)
    if (clean.steps[c].operation == Operation::Close &&
        clean.steps[c].handle == step.handle)
      return clean.state(c + 1);
  ADD_FAILURE() << "no close after the write of operation " << k;
  return files;
}

std::vector<std::string> commands_for(const Record &clean, std::size_t k,
                                      Outcome outcome, bool goes_on) {
  std::vector<std::string> texts;
  for (const Command &command : clean.commands) {
    bool started = goes_on ? !(command.step == k &&
                               (outcome == Outcome::CommandFails ||
                                outcome == Outcome::CommandEndsWithError ||
                                outcome == Outcome::CommandEndedAtBound))
                           : command.step < k;
    if (started)
      texts.push_back(command.text);
  }
  return texts;
}

// The text about a command that the system log must hold after the run in
// which call k had the outcome (after the node and the caller), up to the
// interpreter where the start failed; empty where it must hold none.
std::string command_log_for(const Record &clean, std::size_t k,
                            Outcome outcome) {
  using enum Outcome;
  const Step &step = clean.steps[k];
  if (step.operation != Operation::Execute || outcome == CommandFails)
    return "";
  std::string command;
  for (const Command &started : clean.commands)
    if (started.step == k)
      command = started.text.substr(0, started.text.find('\n'));
  std::string line = "command \"" + command + "\" ";
  if (outcome == CommandEndsWithError)
    return line + "ended with status 3";
  if (outcome == CommandEndedAtBound)
    return line + "was ended after 120 s";
  return line + "could not be started with the interpreter \"";
}

struct Program {
  std::string_view name;
  std::string_view name_field;
  void (*steps)();
  Files start;
};

// A DOOR.SYS of 11 lines whose line 10 is the caller.
std::string door_sys(const std::string &name) {
  std::string text;
  for (int line = 1; line <= 9; ++line)
    text += "LINE " + std::to_string(line) + "\r\n";
  return text + name + "\r\nLINE 11\r\n";
}

// A logon of NEW CALLER after two callers who dropped carrier, the first
// warning for each: the ledger is created, then appended to. The warning
// text is only named on a command line, and the bulletin not at all.
const Program talwick{"talwick",
                      "TALWICK ",
                      run_logon_check,
                      {{"qevcfg.bbs", "Sample BBS\r\n\r\nC:\\BBS\\MSGS\\\r\n"},
                       {"DOOR.SYS", door_sys("New Caller")},
                       {"dropcr.chk", "JOHN DOE\r\nMARY SMITH\r\n"},
                       {"dropcr.wrn", "Please log off properly.\r\n"},
                       {"bulletin.txt", "Welcome.\r\n"}}};

const Program talwend{"talwend",
                      "TALWEND ",
                      run_logoff_cleanup,
                      {{"dropcr.chk", "JOHN DOE\r\n"},
                       {"dropcr.sta", "done\r\n\r\n"},
                       {"warning.lst", "JOHN DOE\r\n"},
                       {"bulletin.txt", "Welcome.\r\n"}}};

// A run that makes far more operations than its clean run is not ending.
struct Runaway {};

struct Ending {
  int status = -1;
  std::string console;
  Files files;
  std::vector<Command> commands;
  std::vector<std::string> command_log; // the system log's lines of commands
};

class Faults : public TextFileRun {
protected:
  void SetUp() override {
    TextFileRun::SetUp();
    programs.on_execute = [this](std::string_view, std::string_view tail,
                                 std::chrono::seconds) {
      return interpret(tail);
    };
  }

  // The command interpreter and the mail program, in-process and with the
  // effects of the real ones on the BBS directory: the marker removal
  // deletes the marker, a mail sends the file named after -x.
  host::Outcome<host::CommandEnding> interpret(std::string_view tail) {
    std::string text(
        tail.substr(4, static_cast<unsigned char>(tail.front()) - 3));
    if (text == "if exist dropcr.chk del dropcr.chk")
      fs::remove(dir / "dropcr.chk");
    else if (auto x = text.rfind(" -x ");
             x != std::string::npos && file_exists(dir / text.substr(x + 4)))
      text += "\n" + file(text.substr(x + 4));
    commands_.push_back({operation_, text});
    return {};
  }

  // The identity of DOOR.SYS that the state file keeps differs from run to
  // run (DOOR.SYS is written anew for each): it stands as "<door.sys>".
  [[nodiscard]] Files snapshot() const {
    Files files;
    for (const auto &entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      std::string bytes = read_file(entry.path());
      files[name] =
          name == "dropcr.sta" ? normalised_state(std::move(bytes)) : bytes;
    }
    return files;
  }

  void lay_out(const Files &files) const {
    for (const auto &entry : fs::directory_iterator(dir.path()))
      fs::remove_all(entry.path());
    for (const auto &[name, bytes] : files)
      write_file(dir / name, bytes);
  }

  // One run of the program from its starting files; each operation is seen
  // with its index before it is made.
  Ending run(const Program &program,
             const std::function<std::optional<Fault>(std::size_t,
                                                      const Call &)> &each,
             std::size_t most_operations) {
    lay_out(program.start);
    commands_.clear();
    dos.console.clear();
    std::size_t count = 0;
    dos.before_each = [&](const Call &call) {
      if (count > most_operations)
        throw Runaway{};
      operation_ = count++;
      return each(operation_, call);
    };
    Ending ending;
    try {
      start_run(program.name_field, dos);
      program.steps();
    } catch (const RunEnded &end) {
      ending.status = end.status;
    } catch (const Runaway &) {
      dos.before_each = nullptr;
      ADD_FAILURE() << "no end after " << count << " operations";
      EXPECT_THROW(end_program(), RunEnded); // closes what it left open
    }
    dos.before_each = nullptr;
    ending.console = dos.console;
    for (const std::string &text : dos.logged_texts())
      if (std::size_t at = text.find("command \""); at != std::string::npos)
        ending.command_log.push_back(text.substr(at));
    dos.system_log_lines.clear();
    ending.files = snapshot();
    ending.commands = commands_;
    return ending;
  }

  Record record_clean_run(const Program &program) {
    Record record;
    Ending ending = run(
        program,
        [&](std::size_t, const Call &call) -> std::optional<Fault> {
          record.steps.push_back(
              {call.operation, std::string(call.name), call.handle, call.access,
               std::string(call.bytes.begin(), call.bytes.end()), snapshot()});
          return std::nullopt;
        },
        SIZE_MAX);
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(ending.console, "");
    record.after = ending.files;
    record.commands = ending.commands;
    return record;
  }

  struct Report {
    std::string text; // the whole console when it holds no single report
    std::string location;
  };

  static Report report_of(const std::string &console,
                          std::string_view name_field) {
    std::regex report("\r\n(.*) in module " + std::string(name_field) +
                      " at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n");
    std::smatch parts;
    if (!std::regex_match(console, parts, report))
      return {"console: " + console, ""};
    return {parts[1].str(), parts[2].str()};
  }

  // Reruns the program with each operation of the clean run failing once
  // in each way it can; prints the tally, and returns one line for every
  // run that did not end as the failure tables say.
  std::vector<std::string> inject_every_fault(const Program &program,
                                              const Record &clean) {
    std::vector<std::string> wrong;
    int faults = 0;
    int went_on = 0;
    for (std::size_t k = 0; k < clean.steps.size(); ++k) {
      const Step &step = clean.steps[k];
      // Whatever the outcome, a failure is reported at the call site in
      // the program's steps of the operation that failed.
      std::string location;
      for (Outcome outcome : outcomes_of(step.operation)) {
        if (!applies(clean.steps, k, outcome))
          continue;
        ++faults;
        std::string failure = failure_for(clean.steps, k, outcome);
        bool goes_on = failure.empty();
        went_on += goes_on ? 1 : 0;
        bool same_call = false;
        Ending ending = run(
            program,
            [&](std::size_t index, const Call &call) -> std::optional<Fault> {
              if (index != k)
                return std::nullopt;
              same_call =
                  call.operation == step.operation && call.name == step.name;
              return kind_of(outcome).fault;
            },
            4 * clean.steps.size() + 100);

        std::string what =
            "operation " + std::to_string(k) + " (" +
            std::string(operation_name(step.operation)) + " " +
            (step.name.empty() ? "handle " + std::to_string(step.handle)
                               : step.name) +
            "), " + kind_of(outcome).name + ": ";
        if (!same_call)
          wrong.push_back(what + "the run took another way before it");
        if (ending.status != (goes_on ? 0 : 255))
          wrong.push_back(what + "status " + std::to_string(ending.status));
        Report report = report_of(ending.console, program.name_field);
        if (goes_on ? !ending.console.empty() : report.text != failure)
          wrong.push_back(what + "expected \"" + failure + "\", " +
                          report.text);
        if (!goes_on && location.empty())
          location = report.location;
        if (!goes_on && report.location != location)
          wrong.push_back(what + "reported at " + report.location +
                          ", other outcomes at " + location);
        Files files = files_for(clean, k, outcome, goes_on);
        for (const auto &[name, bytes] : files)
          if (ending.files.count(name) == 0 || ending.files.at(name) != bytes)
            wrong.push_back(what + name + " differs or is missing: " +
                            (ending.files.count(name) ? ending.files.at(name)
                                                      : "(missing)") +
                            " for " + bytes);
        for (const auto &[name, bytes] : ending.files)
          if (files.count(name) == 0)
            wrong.push_back(what + name + " should not be there");
        std::vector<std::string> texts;
        for (const Command &command : ending.commands)
          texts.push_back(command.text);
        if (texts != commands_for(clean, k, outcome, goes_on))
          wrong.push_back(what + "other commands ran");
        std::string logged = command_log_for(clean, k, outcome);
        if (logged.empty() ? !ending.command_log.empty()
                           : ending.command_log.size() != 1 ||
                                 !ending.command_log[0].starts_with(logged) ||
                                 (goes_on && ending.command_log[0] != logged))
          wrong.push_back(what + "the system log tells of commands: " +
                          (ending.command_log.empty() ? std::string("nothing")
                                                      : ending.command_log[0]));
      }
    }
    std::cout << program.name << ": " << clean.steps.size() << " operations, "
              << faults << " faults injected, " << went_on
              << " of them no failure; "
              << (wrong.empty() ? "all ended as they should"
                                : std::to_string(wrong.size()) + " wrong")
              << "\n";
    return wrong;
  }

private:
  std::vector<Command> commands_;
  std::size_t operation_ = 0;
};

void expect_none_wrong(const std::vector<std::string> &wrong) {
  std::string first;
  for (std::size_t i = 0; i < wrong.size() && i < 40; ++i)
    first += wrong[i] + "\n";
  EXPECT_TRUE(wrong.empty())
      << wrong.size() << " runs did not end as they should; the first:\n"
      << first;
}

// The clean logon is the one the fault runs are measured against: first
// what it must do at all.
TEST_F(Faults, EveryOperationOfALogonFailsOnce) {
  Record clean = record_clean_run(talwick);
  const std::string report_john =
      "JOHN DOE      has dropped carrier to log off, and has been notified.\r\n"
      "JOHN DOE      has been warned  1  times.\r\n";
  const std::string report_mary =
      "MARY SMITH    has dropped carrier to log off, and has been notified.\r\n"
      "MARY SMITH    has been warned  1  times.\r\n";
  Files after = talwick.start;
  after["warning.lst"] = "JOHN DOE\r\nMARY SMITH\r\n";
  after["dropcr.chk"] = "NEW CALLER\r\n";
  after["dropcr.sta"] = "done\r\n<door.sys>\r\n";
  EXPECT_EQ(clean.after, after);
  std::vector<std::string> texts;
  for (const Command &command : clean.commands)
    texts.push_back(command.text);
  const std::string warning = "\nPlease log off properly.\r\n";
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "slmail s mail -t sysop -s Dropped Carrier -x dropcr.per\n" +
                    report_john,
                "slmail s mail -t JOHN DOE -s Dropped Carrier -x dropcr.wrn" +
                    warning,
                "slmail s mail -t sysop -s Dropped Carrier -x dropcr.per\n" +
                    report_mary,
                "slmail s mail -t MARY SMITH -s Dropped Carrier -x dropcr.wrn" +
                    warning,
                "if exist dropcr.chk del dropcr.chk"}));

  expect_none_wrong(inject_every_fault(talwick, clean));
}

TEST_F(Faults, EveryOperationOfALogoffFailsOnce) {
  Record clean = record_clean_run(talwend);
  Files after = talwend.start;
  after.erase("dropcr.chk");
  after.erase("dropcr.sta");
  EXPECT_EQ(clean.after, after);

  expect_none_wrong(inject_every_fault(talwend, clean));
}

// The in-process interpreter stands for the real one: with the built
// dos-command as COMSPEC and the sample mail program on PATH, the clean
// logon leaves the same files and delivers the four mails.
TEST_F(Faults, ScriptedCommandsDoWhatTheRealOnesDo) {
  Files scripted = record_clean_run(talwick).after;

  TempDir maildir;
  std::string path = std::getenv("PATH");
  setenv("PATH", (source_file("examples") + ":" + path).c_str(), 1);
  setenv("SLMAIL_MAILDIR", maildir.path().c_str(), 1);
  programs.on_execute = nullptr;
  dos.on_environment = [] {
    return environment_with({"COMSPEC=" + built_program("dos-command")});
  };
  Record real = record_clean_run(talwick);
  setenv("PATH", path.c_str(), 1);
  unsetenv("SLMAIL_MAILDIR");

  EXPECT_EQ(real.after, scripted);
  auto messages = fs::directory_iterator(maildir.path() + "/new");
  EXPECT_EQ(std::distance(fs::begin(messages), fs::end(messages)), 4);
}

} // namespace
} // namespace nocarrier::testing
