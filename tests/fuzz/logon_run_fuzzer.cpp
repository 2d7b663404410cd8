// A whole logon check on any qevcfg.bbs, DOOR.SYS, marker file and ledger,
// in a scratch BBS directory that is all drive C: holds. Commands are not
// started: the layer records each command tail, and a copy of the report
// file when the report is mailed.
//
// Input: the four files in that order, separated by "|||". A file that the
// input does not reach is absent. The marker file is an earlier logon's,
// older than DOOR.SYS.
//
// Checks: the run ends with 0 or 255; no command names an offender whose
// name is not command-safe; the commands and reports are those that the
// marker file and the ledger call for, read with the reading model, and
// after a failure a leading part of them; a run that ends with 0 leaves the
// new caller in the marker file, one more ledger record per offender and no
// report file; a run that fails leaves the marker file as it was.
#include "finding.h"
#include "host/posix/dos.h"
#include "logon/logon_check.h"
#include "reading_model.h"
#include "support/run_program.h"
#include "support/scripted_dos.h"
#include "support/scripted_programs.h"
#include "textio/failure.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

using namespace nocarrier;
using nocarrier::fuzz::finding;
using nocarrier::fuzz::shown;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view separator = "|||";
constexpr std::string_view report_mail =
    "slmail s mail -t sysop -s Dropped Carrier -x dropcr.per";
constexpr std::string_view warning_mail_start = "slmail s mail -t ";
constexpr std::string_view warning_mail_end =
    " -s Dropped Carrier -x dropcr.wrn";
constexpr std::string_view marker_removal =
    "if exist dropcr.chk del dropcr.chk";
constexpr std::size_t command_limit = 124;

using File = std::optional<std::string>; // nullopt: absent

File read_if_there(const std::string &path) {
  if (!testing::file_exists(path))
    return std::nullopt;
  return testing::read_file(path);
}

struct Scene {
  testing::TempDir root; // drive C:
  std::string bbs = root / "BBS";
  std::vector<std::string> commands;
  std::vector<File> reports; // dropcr.per as each report mail found it
};

Scene &scene() {
  static Scene *s = [] {
    auto *created = new Scene;
    fs::create_directory(created->bbs);
    // Nothing outside the scratch directory can be named.
    ::setenv("NOCARRIER_DRIVES", ("C=" + created->root.path()).c_str(), 1);
    return created;
  }();
  return *s;
}

// The host of one run, fresh for each as a program's process is: what a run
// holds against other runs is let go when its host goes, as it is when a
// process ends, and would otherwise pile up in this one process, a
// descriptor for each file a run wrote, until no file could be opened.
struct RunHost {
  host::posix::PosixDos real;
  testing::ScriptedDos dos{real};
  testing::ScriptedPrograms programs{dos};

  explicit RunHost(Scene &s) {
    // Scratch files need not reach the disk, and syncs in every run would
    // make the fuzzer crawl.
    dos.on_commit = [](host::Handle) { return host::Status{}; };
    programs.on_execute = [&s](std::string_view, std::string_view tail,
                               std::chrono::seconds) {
      auto count = tail.empty() ? 0u : static_cast<unsigned char>(tail[0]);
      if (tail.size() != count + 2u || tail.back() != '\r' || count < 3 ||
          tail.substr(1, 3) != "/C ")
        finding("command tail " + shown(tail));
      std::string command(tail.substr(4, count - 3));
      if (command == report_mail)
        s.reports.push_back(read_if_there("dropcr.per"));
      s.commands.push_back(std::move(command));
      return host::Outcome<host::CommandEnding>{};
    };
  }
};

void put(const char *name, const File &content) {
  if (content)
    testing::write_file(name, *content);
}

// What ends the last line of the bytes, read from the start of a line as
// the line readers read (a CR ends a line unless an LF of the line comes
// just before it, and an LF right after it goes with it): nothing where
// they end a line, else a CR LF, with a blank before it after an LF.
std::string line_end_owed(std::string_view bytes) {
  bool in_line = false;
  bool after_lf = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && !after_lf) {
      in_line = false;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
        ++i;
      continue;
    }
    in_line = true;
    after_lf = bytes[i] == '\n';
  }
  return !in_line ? "" : after_lf ? " \r\n" : "\r\n";
}

// What the runtime does to a file when a text is appended: it is written
// over the first Ctrl-Z of the last 128 bytes, or at the end, after the
// line end that the 256 bytes before the end owe, up to there.
void append(File &file, std::string_view text) {
  std::string bytes = file.value_or("");
  std::size_t at = bytes.size();
  std::size_t tail = bytes.size() > 128 ? bytes.size() - 128 : 0;
  if (std::size_t z = bytes.find('\x1A', tail); z != std::string::npos)
    at = z;
  std::size_t before = bytes.size() > 256 ? bytes.size() - 256 : 0;
  std::string record =
      line_end_owed(std::string_view(bytes).substr(before, at - before)) +
      std::string(text);
  bytes.replace(at, std::min(record.size(), bytes.size() - at), record);
  file = bytes;
}

// Blanks up to the next print zone after a text at the start of a line.
std::string zone_after(std::string_view text) {
  unsigned column = 0;
  for (unsigned char c : text)
    column = c == '\r' ? 0 : c >= 0x20 ? (column + 1) % 256 : column;
  return std::string(14 - column % 14, ' ');
}

std::string report(const std::string &name, int count) {
  std::string zone = zone_after(name);
  return name + zone +
         "has dropped carrier to log off, and has been notified.\r\n" + name +
         zone + "has been warned " + (count < 0 ? "-" : " ") +
         std::to_string(count < 0 ? -count : count) + " " + " times.\r\n";
}

// What the offender handling should do with this marker file and ledger.
struct Expected {
  std::vector<std::string> commands;
  std::vector<File> reports;
  File ledger;
  bool completes = false; // else it ends with a failure after the above
};

Expected expected_offender_handling(const File &marker, const File &ledger) {
  Expected want{{}, {}, ledger};
  fuzz::ReadingModel entries(marker.value_or(""));
  while (!entries.at_end()) {
    fuzz::ModelRead line = entries.line();
    if (line.failure != 0)
      return want;
    std::string name = fuzz::strip_blanks(line.text);
    if (name.empty())
      continue;
    append(want.ledger, name + "\r\n");
    int count = 0;
    fuzz::ReadingModel records(*want.ledger);
    while (!records.at_end()) {
      fuzz::ModelRead record = records.record();
      // A record too long to be a name counts for nobody.
      if (record.failure == 0 && fuzz::strip_blanks(record.text) == name &&
          count < 32767)
        ++count;
    }
    want.reports.push_back(report(name, count));
    want.commands.emplace_back(report_mail);
    std::string warning =
        std::string(warning_mail_start) + name + std::string(warning_mail_end);
    // A name too long for a command line gets no warning mail either.
    if (fuzz::is_command_safe(name) && warning.size() <= command_limit)
      want.commands.push_back(warning);
  }
  want.commands.emplace_back(marker_removal);
  want.completes = true;
  return want;
}

// The caller name line 10 of DOOR.SYS gives; nullopt when reading fails.
std::optional<std::string> expected_caller(const std::string &door_sys) {
  fuzz::ReadingModel lines(door_sys);
  std::string name;
  for (int number = 1; !lines.at_end(); ++number) {
    fuzz::ModelRead line = lines.line();
    if (line.failure != 0)
      return std::nullopt;
    if (number == 10)
      name = line.text;
  }
  return fuzz::normalise_name(name);
}

template <class T>
bool begins(const std::vector<T> &whole, const std::vector<T> &part) {
  return part.size() <= whole.size() &&
         std::equal(part.begin(), part.end(), whole.begin());
}

std::string listed(const std::vector<std::string> &texts) {
  std::string list;
  for (const std::string &text : texts)
    list += "\n  " + shown(text);
  return list;
}

// Runs the logon check on these files in the working directory and checks
// what it did.
void check_run(const File &config, const File &door_sys, const File &marker,
               const File &ledger) {
  Scene &s = scene();
  put("qevcfg.bbs", config);
  put("door.sys", door_sys);
  put("dropcr.chk", marker);
  put("warning.lst", ledger);
  // The marker of an earlier logon: written before the BBS wrote DOOR.SYS.
  if (marker && door_sys)
    fs::last_write_time("dropcr.chk", fs::last_write_time("door.sys") -
                                          std::chrono::seconds(1));
  s.commands.clear();
  s.reports.clear();

  int status = -1;
  RunHost host(s);
  start_run("TALWICK ", host.dos);
  try {
    run_logon_check();
  } catch (const testing::RunEnded &end) {
    status = end.status;
  }
  if (status != 0 && status != 255)
    finding("exit status " + std::to_string(status));

  for (const std::string &command : s.commands) {
    if (!command.starts_with(warning_mail_start) || command == report_mail)
      continue;
    std::string_view name = command;
    name.remove_prefix(warning_mail_start.size());
    if (name.ends_with(warning_mail_end))
      name.remove_suffix(warning_mail_end.size());
    if (!fuzz::is_command_safe(name))
      finding("a name that is not command-safe on a command line: " +
              shown(command));
  }

  Expected want = expected_offender_handling(marker, ledger);
  if (!begins(want.commands, s.commands))
    finding("commands:" + listed(s.commands) + "\nshould begin" +
            listed(want.commands));
  if (!begins(want.reports, s.reports))
    finding("a report is wrong");

  File marker_after = read_if_there("dropcr.chk");
  if (status == 255) {
    if (marker_after != marker && !(!marker && marker_after == ""))
      finding("a failed run changed the marker file to " +
              shown(marker_after.value_or("(absent)")));
    return;
  }
  if (!want.completes)
    finding("the run ended with 0 where it should fail");
  if (s.commands != want.commands)
    finding("commands:" + listed(s.commands) + "\nshould be" +
            listed(want.commands));
  if (s.reports != want.reports)
    finding("a report is missing");
  if (read_if_there("warning.lst") != want.ledger)
    finding("ledger " + shown(read_if_there("warning.lst").value_or("")) +
            ", should be " + shown(want.ledger.value_or("")));
  if (testing::file_exists("dropcr.per"))
    finding("the report file stayed");
  std::optional<std::string> caller =
      door_sys ? expected_caller(*door_sys) : std::nullopt;
  if (!caller)
    finding("the run ended with 0 though DOOR.SYS cannot be read");
  if (marker_after != *caller + "\r\n")
    finding("marker " + shown(marker_after.value_or("(absent)")) +
            ", should be " + shown(*caller + "\r\n"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::vector<File> files;
  while (files.size() < 4) {
    std::size_t end = input.find(separator);
    files.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos)
      break;
    input.remove_prefix(end + separator.size());
  }
  files.resize(4);
  const File &config = files[0], &door_sys = files[1], &marker = files[2],
             &ledger = files[3];

  Scene &s = scene();
  for (const auto &entry : fs::directory_iterator(s.bbs))
    fs::remove_all(entry.path());
  // The run's working directory for this input only: libFuzzer keeps
  // working with relative paths of its own.
  fs::path fuzzer_directory = fs::current_path();
  fs::current_path(s.bbs);
  check_run(config, door_sys, marker, ledger);
  fs::current_path(fuzzer_directory);
  return 0;
}
