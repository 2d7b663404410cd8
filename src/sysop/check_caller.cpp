// Who the next logon's caller is: qevcfg.bbs, the door directory on its
// line 2, and DOOR.SYS there.
#include "node/node_files.h"
#include "sysop/check_subjects.h"
#include "sysop/sysop_run.h"
#include "textio/files.h"
#include "textio/names.h"

namespace nocarrier::sysop {

namespace {

// A file talwick reads that cannot be read: the cause where the host tells
// it.
std::string unreadable(std::string_view name, std::string_view shown,
                       FailureNumber failure) {
  std::string text = std::string(shown) +
                     " cannot be read: " + failing(failure) +
                     read_failure_cause(failure);
  // The remedy is added only for an ordinary file this user may not read; for anything else the
  // failure and its cause stand alone.
  if (std::optional<NodeFile> file = node_file(name);
      file && file->facts.kind == host::FileFacts::Kind::File &&
      !file->facts.readable)
    text += ": " + this_user() + " may not read it. " +
            access_remedy(*file, "read");
  return text;
}

// The door directory from line 2 of qevcfg.bbs; none when talwick could
// not read it.
std::optional<std::string> check_config(Findings &found) {
  // Asked before any reading, so that a missing file gets advice on creating it instead of a bare
  // read failure.
  if (!file_exists(config)) {
    found.problem("qevcfg.bbs is missing: " + failing(FileNotFound) +
                  ". Create it with the BBS name on line 1 and the directory "
                  "of DOOR.SYS on line 2, ending in a backslash, CR LF line "
                  "ends");
    return std::nullopt;
  }
  std::string bytes;
  // The raw bytes serve only to tell LF-only line ends from a file that is really too short; the
  // lines themselves come from read_lines.
  read_whole_file(config, bytes);
  FailureNumber failure = NoFailure;
  std::vector<std::string> lines = read_lines(config, 2, failure);
  if (failure == NoFailure && lines.size() < 2)
    failure = InputPastEndOfFile;
  // This case goes before the next one: an LF-only file also lacks a second line, and the general
  // message would ask for a line the sysop can already see in it.
  if (failure == 62 && has_lf_only_line_ends(bytes))
    found.problem(
        "qevcfg.bbs has LF-only line ends, so it reads as one line: " +
        failing(failure) + "; " + crlf_remedy_for(config));
  else if (failure == 62)
    found.problem("qevcfg.bbs has fewer than two lines: " + failing(failure) +
                  ". Line 2 must name the directory of DOOR.SYS");
  else if (failure != NoFailure)
    found.problem(unreadable(config, "qevcfg.bbs", failure));
  if (failure != NoFailure)
    return std::nullopt;
  found.ok("qevcfg.bbs: the door directory is " + in_quotes(lines[1]));
  // Handed on untrimmed, as read_caller uses it, so that blanks in the line can be found.
  return lines[1];
}

// The drive a sysop may map at the directory, where the host maps drives.
std::string drive_proposal(std::string_view dos_directory,
                           std::string_view line) {
  host::Outcome<host::DriveSetting> setting =
      dos().drive_setting_for(dos_directory);
  if (!setting.ok())
    return "";
  return "; for " + setting.value.directory + " set " + setting.value.setting +
         " and " + std::string(1, setting.value.letter) + ":\\ " +
         std::string(line);
}

// The form of the line is tested first, then its conversion to a DOS path, then the directory on
// the host. The first fault found is the only one reported, since the later tests would fail
// because of it.
bool check_door_directory(Findings &found, std::string_view door_directory) {
  // Joined without a separator, just as read_caller does it: C:\BBS gives C:\BBSDOOR.SYS, and the
  // messages show that name.
  std::string door_sys =
      std::string(door_directory) + std::string(nocarrier::door_sys);
  // Drops the blanks at the end. For a line of blanks alone find_last_not_of gives npos, and npos
  // + 1 wraps to 0, so that trimmed is empty.
  std::string_view trimmed =
      door_directory.substr(0, door_directory.find_last_not_of(' ') + 1);
  if (trimmed.size() < door_directory.size() && trimmed.ends_with('\\')) {
    found.problem("line 2 of qevcfg.bbs, " + in_quotes(door_directory) +
                  ", has blanks after its backslash: talwick looks for " +
                  in_quotes(door_sys) +
                  ". Remove the blanks at the end of the line");
    return false;
  }
  // An empty line passes, since DOOR.SYS then stands as a bare name, and so does a drive with its
  // colon, which needs no backslash before a name.
  if (!door_directory.empty() && !door_directory.ends_with('\\') &&
      !door_directory.ends_with('/') && !door_directory.ends_with(':')) {
    found.problem("line 2 of qevcfg.bbs, " + in_quotes(door_directory) +
                  ", does not end with a backslash: talwick looks for " +
                  in_quotes(door_sys) + ". Add the backslash");
    return false;
  }
  // Converted with the file name on it, so that the limit on a full path is tested on the path
  // that will be opened.
  NameConversion converted = convert_name(door_sys);
  if (converted.failure != NoFailure) {
    found.problem("the door directory " + in_quotes(door_directory) +
                  " is no usable DOS path (a drive that is not mapped, a "
                  "bad name, or a full path over 129 characters): " +
                  failing(converted.failure));
    return false;
  }
  host::SearchRecord search;
  std::string directory =
      converted.path.text.substr(0, converted.path.last_component);
  // Only PathNotFound condemns the directory. A search that merely matches no file passes, because
  // whether DOOR.SYS is there is for check_door_sys to say.
  if (dos().find_first(directory + "*.*", search).error ==
      host::DosError::PathNotFound) {
    std::string proposal =
        drive_proposal(door_directory, "on line 2 of qevcfg.bbs");
    found.problem("the door directory " + in_quotes(door_directory) +
                  " does not resolve to a directory: " + failing(PathNotFound) +
                  (door_directory.starts_with(' ')
                       ? ". talwick takes the blanks at the start of line 2 "
                         "of qevcfg.bbs for part of the name: remove them"
                       : "") +
                  ". Each component must be an existing directory with an "
                  "8.3 name" +
                  (proposal.empty() ? ""
                                    : proposal + " (longer host names are "
                                                 "invisible to DOS)"));
    return false;
  }
  found.ok("the door directory resolves to " + in_quotes(directory));
  return true;
}

// Why DOOR.SYS cannot be seen in a door directory that resolves: this user
// may not look into it.
std::string hidden_by(std::string_view door_sys) {
  NameConversion converted = convert_name(door_sys);
  host::Outcome<std::string> host = dos().host_path(
      converted.path.text.substr(0, converted.path.last_component));
  if (converted.failure != NoFailure || !host.ok())
    return "";
  NodeFile directory{host.value, dos().file_facts(host.value)};
  // A user needs both rights to find a file there: one to list the names, one to go in. With both
  // granted there is nothing to explain, and the empty text says so.
  if (directory.facts.readable && directory.facts.runnable)
    return "";
  // Where both rights are missing, the message names entering, while the remedy covers both.
  return "the door directory " + directory.host_path + " cannot be " +
         (directory.facts.runnable ? "read" : "entered") + " by " +
         this_user() + ", so DOOR.SYS cannot be seen there. " +
         access_remedy(directory, "read and enter");
}

// WWIV writes its DOOR.SYS with LF-only line ends, its data directory on
// line 33, and keeps wwiv.ini in the directory above that.
bool is_wwiv_door_sys(std::string_view bytes) {
  std::size_t start = 0;
  for (int line = 1; line < 33 && start != std::string_view::npos; ++line) {
    start = bytes.find('\n', start);
    if (start != std::string_view::npos)
      ++start;
  }
  if (start == std::string_view::npos)
    return false;
  // Where no LF follows, the count is far too large and substr cuts it to the end of the text.
  std::string data(bytes.substr(start, bytes.find('\n', start) - start));
  return is_absolute_path(data) &&
         dos().file_facts(data + "/../wwiv.ini").kind ==
             host::FileFacts::Kind::File;
}

// False when the next logon cannot track the caller.
bool check_door_sys(Findings &found, std::string_view door_directory,
                    const CheckOptions &options) {
  std::string door_sys =
      std::string(door_directory) + std::string(nocarrier::door_sys);
  if (!file_exists(door_sys)) {
    // A directory this user may not look into makes the file seem missing, so that cause is looked
    // for first; otherwise the message would blame the BBS.
    if (std::string why = hidden_by(door_sys); !why.empty())
      found.problem(why + ". " + failing(FileNotFound) + " at every logon");
    else if (options.door_sys_per_call)
      found.ok("DOOR.SYS is not there now: the BBS writes it in " +
               in_quotes(door_directory) + " for each call");
    else
      found.problem(in_quotes(door_sys) +
                    " is missing: " + failing(FileNotFound) +
                    ". The BBS must write DOOR.SYS there before it starts "
                    "talwick (one that writes it only for each call, as "
                    "ENiGMA½ does: check with --door-sys-per-call)");
    // False even after the finding that is ok: without the file there is no caller to read, and
    // check_caller must stop here.
    return false;
  }
  std::string bytes;
  read_whole_file(door_sys, bytes);
  FailureNumber failure = NoFailure;
  // Ten lines are enough for the name. A shorter file is no failure here; the count below catches
  // it.
  std::vector<std::string> lines = read_lines(door_sys, 10, failure);
  if (failure != NoFailure) {
    found.problem(unreadable(door_sys, in_quotes(door_sys), failure));
    return false;
  }
  // Tested before the count of lines, since such a file reads as one line and would otherwise be
  // reported as too short.
  if (has_lf_only_line_ends(bytes)) {
    found.problem(
        "DOOR.SYS has LF-only line ends, so it reads as one line: every "
        "caller is recorded with an empty name and no drop is ever "
        "reported. " +
        std::string(is_wwiv_door_sys(bytes)
                        ? "This is WWIV's DOOR.SYS: start talwick through "
                          "the WWIV logon hook "
                          "(share/nocarrier/examples/wwiv/logon.sh), which "
                          "converts it"
                        : "The BBS's drop file needs converting to CR LF "
                          "line ends before talwick runs (e.g. sed "
                          "'s/$/\\r/' in the logon hook)"));
    return false;
  }
  if (lines.size() < 10) {
    found.problem("DOOR.SYS has " + std::to_string(lines.size()) +
                  (lines.size() == 1 ? " line" : " lines") +
                  ", not 10: the caller's name on line 10 is missing, so the "
                  "caller is never tracked");
    return false;
  }
  std::string name = normalise_name(lines[9]);
  if (name.empty()) {
    found.problem("line 10 of DOOR.SYS, the caller's name, is empty: the "
                  "caller is never tracked. Have the BBS write the user "
                  "name there");
    return false;
  }
  found.ok("DOOR.SYS: the caller is recorded as " + in_quotes(name));
  tell_warning_mail(found, name);
  return true;
}

} // namespace

std::optional<Caller> check_caller(Findings &found,
                                   const CheckOptions &options) {
  std::optional<std::string> door_directory = check_config(found);
  // Each step needs the one before it, and the first that fails ends the chain, having added its
  // own finding where there is a problem.
  if (!door_directory || !check_door_directory(found, *door_directory) ||
      !check_door_sys(found, *door_directory, options))
    return std::nullopt;
  // What talwick itself makes of the two files, should it differ.
  Caller caller;
  if (FailureNumber failure = attempt([&] { caller = read_caller(); })) {
    found.problem("reading qevcfg.bbs and DOOR.SYS, " + failing(failure) +
                  (failure == IllegalFunctionCall
                       ? ": talwick reads DOOR.SYS to its end, and a line "
                         "after line 10 holds 32,767 bytes or more. The BBS "
                         "must write a drop file of short lines"
                       : ""));
    return std::nullopt;
  }
  return caller;
}

} // namespace nocarrier::sysop
