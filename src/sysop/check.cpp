#include "sysop/check.h"

#include "logon/caller.h"
#include "logon/ledger.h"
#include "logon/warning_mail.h"
#include "sysop/ledger_tools.h"
#include "sysop/sysop_run.h"
#include "sysop/terminal_text.h"
#include "textio/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace nocarrier::sysop {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view check_help =
    "Usage: nocarrier check [DIR...]\n"
    "Checks a BBS node directory (default: the current one; several node\n"
    "directories at once) for everything talwick and talwend will meet\n"
    "there: qevcfg.bbs, the door directory and its DOOR.SYS, COMSPEC and\n"
    "the mail program slmail, dropcr.wrn, the marker dropcr.chk, the\n"
    "ledger warning.lst, and the directory itself. Run it in the environment\n"
    "the BBS starts talwick with. It changes nothing; to see that the\n"
    "directory is writable it creates and deletes one file, as talwick does.\n"
    "\n"
    "Each finding is one line: ok, warning (works, but surprises) or problem\n"
    "(the next logon fails, loses a drop or loses a mail), with its remedy.\n"
    "\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 no problem, 1 a problem found, 2 bad usage.";

constexpr std::string_view config = "qevcfg.bbs";
constexpr std::string_view marker = "dropcr.chk";
constexpr std::string_view report = "dropcr.per";
constexpr std::string_view warning_text = "dropcr.wrn";

class Findings {
public:
  explicit Findings(std::string prefix) : prefix_(std::move(prefix)) {}
  void ok(std::string_view text) { add("ok: ", text); }
  void warning(std::string_view text) { add("warning: ", text); }
  void problem(std::string_view text) {
    add("problem: ", text);
    problems_ = true;
  }
  [[nodiscard]] bool any_problem() const { return problems_; }

private:
  void add(std::string_view level, std::string_view text) {
    say(prefix_ + std::string(level) + std::string(text));
  }
  std::string prefix_;
  bool problems_ = false;
};

std::string in_quotes(std::string_view stored) {
  return "\"" + terminal_text(stored) + "\"";
}

std::string failing(FailureNumber failure) {
  return "talwick fails with \"" + std::string(failure_text(failure)) + "\"";
}

// Line ends of LF alone and no CR anywhere: a file edited on POSIX, which
// talwick reads as one line.
bool has_lf_only_line_ends(std::string_view bytes) {
  return bytes.find('\n') != std::string_view::npos &&
         bytes.find('\r') == std::string_view::npos;
}

std::string crlf_remedy_for(std::string_view file) {
  return "convert it to CR LF line ends (e.g. sed -i 's/$/\\r/' " +
         std::string(file) + ")";
}

// The lines of a text file as talwick reads them, up to the count given.
std::vector<std::string> read_lines(std::string_view name, std::size_t most,
                                    FailureNumber &failure) {
  std::vector<std::string> lines;
  failure = attempt([&] {
    int file_number = next_free_file_number();
    open_text_file(OpenMode::Input, file_number, name, site::check_open_lines);
    while (lines.size() < most &&
           at_end_of_file(file_number, site::check_lines_end_test) == 0)
      lines.push_back(read_line(file_number, site::check_read_line));
    close_text_file({file_number}, site::check_close_lines);
  });
  return lines;
}

std::string environment_value(std::string_view name, bool &set) {
  std::string start = std::string(name) + "=";
  for (const std::string &entry : dos().environment()) {
    if (entry.starts_with(start)) {
      set = true;
      return entry.substr(start.size());
    }
  }
  set = false;
  return {};
}

#ifdef _WIN32
constexpr bool windows_host = true;
constexpr char path_list_separator = ';';
#else
constexpr bool windows_host = false;
constexpr char path_list_separator = ':';
#endif

bool is_program(const fs::path &path) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status))
    return false;
  if (windows_host)
    return true;
  using fs::perms;
  return (status.permissions() & (perms::owner_exec | perms::group_exec |
                                  perms::others_exec)) != perms::none;
}

// ---- qevcfg.bbs and the door directory --------------------------------------

// The door directory from line 2 of qevcfg.bbs; false when talwick could not
// read it.
bool check_config(Findings &found, std::string &door_directory) {
  if (!file_exists(config)) {
    found.problem("qevcfg.bbs is missing: " + failing(53) +
                  ". Create it with the BBS name on line 1 and the directory "
                  "of DOOR.SYS on line 2, ending in a backslash, CR LF line "
                  "ends");
    return false;
  }
  std::string bytes;
  read_whole_file(config, bytes);
  FailureNumber failure = 0;
  std::vector<std::string> lines = read_lines(config, 2, failure);
  if (failure == 0 && lines.size() < 2)
    failure = 62;
  if (failure != 0) {
    if (failure == 62 && has_lf_only_line_ends(bytes))
      found.problem("qevcfg.bbs has LF-only line ends, so it reads as one "
                    "line: " +
                    failing(failure) + "; " + crlf_remedy_for(config));
    else if (failure == 62)
      found.problem("qevcfg.bbs has fewer than two lines: " + failing(failure) +
                    ". Line 2 must name the directory of DOOR.SYS");
    else
      found.problem("qevcfg.bbs cannot be read: " + failing(failure));
    return false;
  }
  door_directory = lines[1];
  found.ok("qevcfg.bbs: the door directory is " + in_quotes(door_directory));
  return true;
}

// The setting that maps drive D: to a host directory, for a short DOS name.
std::string drive_mapping(const fs::path &host_directory) {
  return "NOCARRIER_DRIVES='C=/;D=" + host_directory.string() + "'";
}

// Where line 2 would lead if its components were host names: the directory
// a sysop most likely meant.
fs::path meant_directory(std::string_view door_directory) {
  std::string text(door_directory);
  std::replace(text.begin(), text.end(), '\\', '/');
  bool absolute = !text.empty() && text.front() == '/';
  if (text.size() >= 2 && text[1] == ':') {
    absolute = true;
    text.erase(0, 2);
  }
  fs::path meant = absolute ? fs::path("/") : fs::current_path();
  meant /= fs::path(text).relative_path();
  meant = meant.lexically_normal();
  return meant.has_filename() ? meant : meant.parent_path();
}

bool check_door_directory(Findings &found, std::string_view door_directory) {
  std::string door_sys = std::string(door_directory) + "DOOR.SYS";
  if (!door_directory.empty() && !door_directory.ends_with('\\') &&
      !door_directory.ends_with('/') && !door_directory.ends_with(':')) {
    found.problem("line 2 of qevcfg.bbs, " + in_quotes(door_directory) +
                  ", does not end with a backslash: talwick looks for " +
                  in_quotes(door_sys) + ". Add the backslash");
    return false;
  }
  NameConversion converted = convert_name(door_sys);
  if (converted.failure != 0) {
    found.problem("the door directory " + in_quotes(door_directory) +
                  " is no usable DOS path (a drive that is not mapped, a "
                  "bad name, or a full path over 129 characters): " +
                  failing(converted.failure));
    return false;
  }
  host::SearchRecord search;
  std::string directory =
      converted.path.text.substr(0, converted.path.last_component);
  auto first = dos().find_first(directory + "*.*", search);
  if (first.error == host::DosError::PathNotFound) {
    std::string text = "the door directory " + in_quotes(door_directory) +
                       " does not resolve to a directory: " + failing(76) +
                       ". Each component must be an existing directory "
                       "with an 8.3 name";
    if (!windows_host) {
      fs::path meant = meant_directory(door_directory);
      std::error_code error;
      if (fs::is_directory(meant, error))
        text += "; for " + meant.string() + " set " + drive_mapping(meant) +
                " and D:\\ on line 2 of qevcfg.bbs";
      else
        text += " (longer host names are invisible: map a drive to the "
                "directory with NOCARRIER_DRIVES)";
    }
    found.problem(text);
    return false;
  }
  found.ok("the door directory resolves to " + in_quotes(directory));
  return true;
}

// ---- DOOR.SYS ---------------------------------------------------------------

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
  fs::path data(bytes.substr(start, bytes.find('\n', start) - start));
  std::error_code error;
  return data.is_absolute() &&
         fs::is_regular_file((data / "../wwiv.ini").lexically_normal(), error);
}

// False when the next logon cannot track the caller.
bool check_door_sys(Findings &found, std::string_view door_directory) {
  std::string door_sys = std::string(door_directory) + "DOOR.SYS";
  if (!file_exists(door_sys)) {
    found.problem(in_quotes(door_sys) + " is missing: " + failing(53) +
                  ". The BBS must write DOOR.SYS there before it starts "
                  "talwick");
    return false;
  }
  std::string bytes;
  read_whole_file(door_sys, bytes);
  FailureNumber failure = 0;
  std::vector<std::string> lines = read_lines(door_sys, 10, failure);
  if (failure != 0) {
    found.problem(in_quotes(door_sys) + " cannot be read: " + failing(failure));
    return false;
  }
  if (has_lf_only_line_ends(bytes)) {
    found.problem(
        "DOOR.SYS has LF-only line ends, so it reads as one line: every "
        "caller is recorded with an empty name and no drop is ever "
        "reported. " +
        std::string(!windows_host && is_wwiv_door_sys(bytes)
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
  if (!is_command_safe(name))
    found.warning(in_quotes(name) +
                  " gets no warning mail: only letters, digits, blanks and . "
                  "' - _ are safe on a command line (the sysop's report "
                  "still goes out)");
  else if (!gets_warning_mail(name))
    found.warning(in_quotes(name) +
                  " gets no warning mail: the mail command would be too "
                  "long for a command line (the sysop's report still goes "
                  "out)");
  return true;
}

// ---- COMSPEC and slmail -----------------------------------------------------

bool is_posix_shell(const fs::path &program) {
  std::error_code error;
  fs::path real = fs::canonical(program, error);
  for (const fs::path &name : {program.filename(), real.filename()}) {
    for (std::string_view shell : {"sh", "bash", "dash", "ash", "ksh", "mksh",
                                   "zsh", "csh", "tcsh", "fish", "busybox"})
      if (name == shell)
        return true;
  }
  return false;
}

bool is_absolute_dos_path(std::string_view path) {
  return (path.size() >= 3 && path[1] == ':' &&
          (path[2] == '\\' || path[2] == '/')) ||
         path.starts_with('\\');
}

void check_comspec(Findings &found) {
  bool set = false;
  std::string comspec = environment_value("COMSPEC", set);
  std::string interpreter = windows_host ? "the full path of cmd.exe"
                                         : "the full path of dos-command";
  if (!set || comspec.empty()) {
    found.problem(std::string("COMSPEC is ") + (set ? "empty" : "not set") +
                  ": " + failing(5) +
                  " when it starts a command (every logon). Set COMSPEC to " +
                  interpreter);
    return;
  }
  bool dos_path = comspec.find_first_of(":\\") != std::string::npos;
  bool absolute = dos_path ? is_absolute_dos_path(comspec)
                           : !windows_host && comspec.starts_with('/');
  if (!absolute) {
    found.problem("COMSPEC, " + in_quotes(comspec) +
                  ", is not an absolute path: " + failing(5) +
                  ". Set COMSPEC to " + interpreter);
    return;
  }
  bool program = false;
  if (dos_path) {
    NameConversion converted = convert_name(comspec);
    program = converted.failure == 0 && file_exists(comspec);
    if (windows_host && program)
      program = is_program(fs::path(comspec));
  } else {
    program = is_program(fs::path(comspec));
  }
  if (!program) {
    found.problem("COMSPEC, " + in_quotes(comspec) +
                  ", is no program that can be started: " + failing(5) +
                  ". Set COMSPEC to " + interpreter);
    return;
  }
  if (!windows_host && !dos_path && is_posix_shell(fs::path(comspec))) {
    found.problem("COMSPEC, " + in_quotes(comspec) +
                  ", is a POSIX shell, which cannot run \"/C\" command lines: "
                  "both mails are lost. Set COMSPEC to " +
                  interpreter);
    return;
  }
  if (!windows_host && fs::path(comspec).filename() != "dos-command") {
    found.warning("COMSPEC is " + in_quotes(comspec) +
                  ": dos-command is the interpreter made for these "
                  "programs; set COMSPEC to its full path");
    return;
  }
  found.ok("COMSPEC is " + in_quotes(comspec));
}

// slmail as the interpreter looks for it: on PATH, on Windows after the
// current directory and with the extensions of PATHEXT.
void check_mail_program(Findings &found) {
  bool set = false;
  std::string path = environment_value("PATH", set);
  if (!set || path.empty()) {
    found.problem("PATH is not set: slmail cannot be found, and both mails "
                  "are lost while talwick ends with status 0. Set PATH in "
                  "the BBS's door environment");
    return;
  }
  std::vector<fs::path> directories;
  if (windows_host)
    directories.emplace_back(fs::current_path());
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(path_list_separator, start);
    if (end == std::string::npos)
      end = path.size();
    std::string entry = path.substr(start, end - start);
    directories.emplace_back(entry.empty() ? fs::current_path()
                                           : fs::path(entry));
    start = end + 1;
  }
  std::vector<std::string> names = {"slmail"};
  if (windows_host)
    names = {"slmail.com", "slmail.exe", "slmail.bat", "slmail.cmd"};
  for (const fs::path &directory : directories) {
    for (const std::string &name : names) {
      if (is_program(directory / name)) {
        found.ok("slmail is " + (directory / name).string());
        return;
      }
    }
  }
  found.problem("slmail is not found on PATH: both mails are lost while "
                "talwick ends with status 0. Install the mail program or put "
                "its directory on the BBS's PATH");
}

// ---- the files talwick keeps here -------------------------------------------

void check_writable(Findings &found, std::string_view name,
                    std::string_view what) {
  if (file_exists(name) && write_refusal(name) == host::DosError::AccessDenied)
    found.problem(std::string(name) + " is read-only: " + failing(75) + " " +
                  std::string(what) +
                  ". Make it writable (chmod u+w, or "
                  "attrib -r)");
}

void check_marker(Findings &found) {
  check_writable(found, marker, "at every logon");
  if (!file_exists(marker)) {
    found.ok("dropcr.chk: none yet; the next logon reports nobody");
    return;
  }
  FailureNumber failure = 0;
  std::vector<std::string> lines = read_lines(marker, SIZE_MAX, failure);
  if (failure != 0) {
    found.problem("dropcr.chk cannot be read: " + failing(failure));
    return;
  }
  std::vector<std::string> offenders;
  for (const std::string &line : lines)
    if (std::string entry = strip_blanks(line); !entry.empty())
      offenders.push_back(in_quotes(entry));
  if (offenders.empty()) {
    found.ok("dropcr.chk: the next logon reports nobody");
    return;
  }
  std::string names;
  for (const std::string &offender : offenders)
    names += (names.empty() ? "" : ", ") + offender;
  found.ok("dropcr.chk: the next logon reports " + names +
           " as having dropped carrier (unless talwend runs first)");
}

// The file a symbolic link leads to, through links in a row; none for
// anything but a link.
std::optional<fs::path> link_target(const fs::path &link) {
  std::error_code error;
  fs::path at = link;
  for (int links = 0; fs::is_symlink(fs::symlink_status(at, error)); ++links) {
    fs::path next = fs::read_symlink(at, error);
    if (error || links == 40)
      return std::nullopt;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  if (at == link)
    return std::nullopt;
  return fs::absolute(at, error).lexically_normal();
}

// A ledger that is a link to the shared file, made before that file: the
// first offender's logon creates the file through the link, where its
// directory lets it. True when the ledger is such a link.
bool check_ledger_to_come(Findings &found) {
  std::error_code error;
  std::optional<fs::path> target = link_target(fs::path(ledger));
  if (!target || fs::exists(*target, error))
    return false;
  fs::path directory = target->parent_path();
  std::string shown = target->string();
  fs::path probe = directory / "NCPROBE.$$$";
  bool writable = std::ofstream(probe).good();
  fs::remove(probe, error);
  if (!fs::is_directory(directory, error))
    found.problem("warning.lst is a link to " + shown +
                  ", in a directory that does not exist: " + failing(75) +
                  " at the next offender. Create the directory, or make "
                  "the link point to the shared ledger");
  else if (!writable)
    found.problem("warning.lst is a link to " + shown +
                  ", which does not exist yet, in a directory that cannot "
                  "be written: " +
                  failing(75) + " at the next offender. Make " +
                  directory.string() +
                  " writable for the user the BBS runs as");
  else
    found.ok("warning.lst: a link to " + shown +
             ", which does not exist yet: the next offender's logon creates "
             "it there, through the link, for the nodes that share it");
  return true;
}

void check_ledger(Findings &found) {
  if (check_ledger_to_come(found))
    return;
  check_writable(found, ledger, "at the next offender");
  if (!file_exists(ledger)) {
    found.ok("warning.lst: none yet; nobody has been warned");
    return;
  }
  std::size_t records = 0;
  std::size_t line_feeds = 0;
  std::size_t blank = 0;
  std::size_t too_long = 0;
  std::size_t first_line_feed = 0;
  FailureNumber failure = attempt([&] {
    int file_number = next_free_file_number();
    open_text_file(OpenMode::Input, file_number, ledger,
                   site::check_open_ledger);
    for (std::string line;
         at_end_of_file(file_number, site::check_ledger_end_test) == 0;) {
      ++records;
      std::optional<std::string_view> record =
          read_record(file_number, line, site::check_read_ledger_record);
      if (!record) {
        ++too_long;
      } else if (without_blanks(*record).empty()) {
        ++blank;
      } else if (record->find('\n') != std::string_view::npos) {
        if (line_feeds++ == 0)
          first_line_feed = records;
      }
    }
    close_text_file({file_number}, site::check_close_ledger);
  });
  if (failure != 0) {
    found.problem("warning.lst cannot be read: " + failing(failure) +
                  " at the next offender");
    return;
  }
  auto lines = [](std::size_t count) {
    return std::to_string(count) + (count == 1 ? " line" : " lines");
  };
  if (line_feeds != 0)
    found.warning("warning.lst: " + lines(line_feeds) +
                  " with LF-only line ends (a hand edit), first at line " +
                  std::to_string(first_line_feed) +
                  ": each joins several records and counts for nobody; " +
                  crlf_remedy_for(ledger));
  if (blank != 0)
    found.warning("warning.lst: " + lines(blank) +
                  " empty or blanks only: they count for nobody");
  if (too_long != 0)
    found.warning("warning.lst: " + lines(too_long) +
                  " too long to be a name: they count for nobody");
  found.ok("warning.lst: " + lines(records));
  if (std::optional<fs::path> left = left_over_ledger())
    found.warning(left->string() +
                  ": the new ledger of a nocarrier forgive that was cut "
                  "short, which the ledger has not taken: the next forgive "
                  "removes it, or delete it");
}

void check_directory(Findings &found) {
  NameConversion here = convert_name(marker);
  if (here.failure != 0) {
    std::string text =
        "the DOS path of this directory is too long: " + failing(here.failure) +
        ". Its full path must stay within 129 characters";
    if (!windows_host)
      text += "; set " + drive_mapping(fs::current_path()) + " to make it D:\\";
    found.problem(text);
    return;
  }
  // talwick creates and deletes files here: so does this, once.
  NameConversion probe = convert_name("NCPROBE.$$$");
  host::Dos &d = dos();
  auto created = d.create(probe.path.text);
  if (!created.ok()) {
    found.problem("this directory is not writable: " + failing(75) +
                  ". Let the user the BBS runs as create and delete files "
                  "here");
    return;
  }
  d.close(created.value);
  d.delete_file(probe.path.text);
  std::string dos_path = here.path.text.substr(0, here.path.last_component);
  found.ok("this directory is writable; its DOS path is " +
           in_quotes(dos_path));
}

// What keeps the runs of the nodes apart are the file system's locks: where
// it takes none (some network shares), nothing does.
void check_locks(Findings &found) {
  host::Dos &d = dos();
  for (std::string_view name : {marker, ledger}) {
    NameConversion converted = convert_name(name);
    if (converted.failure == 0)
      d.hold(converted.path.text);
  }
  for (const std::string &file : d.unheld_files())
    found.warning(file +
                  ": its file system takes no locks, so runs on other nodes "
                  "are not kept off it: nodes that log on at once can lose "
                  "records there. Keep the node directories and a shared "
                  "ledger on a local disk, or on a share that passes locks "
                  "on");
}

void check_here(Findings &found) {
  check_directory(found);
  check_locks(found);
  std::string door_directory;
  if (check_config(found, door_directory) &&
      check_door_directory(found, door_directory) &&
      check_door_sys(found, door_directory)) {
    // What talwick itself makes of the two files, should it differ.
    if (FailureNumber failure = attempt([] { read_caller(); }))
      found.problem("reading qevcfg.bbs and DOOR.SYS, " + failing(failure));
  }
  check_comspec(found);
  check_mail_program(found);
  if (file_exists(warning_text))
    found.ok("dropcr.wrn: the warning text is there");
  else
    found.warning("dropcr.wrn is missing: offenders get a warning mail "
                  "without the text; write the warning for them there");
  check_writable(found, report, "at the next offender");
  check_marker(found);
  check_ledger(found);
}

} // namespace

int run_check(std::span<const std::string> arguments) {
  std::vector<std::string> directories;
  for (const std::string &argument : arguments) {
    if (argument == "-h" || argument == "--help") {
      say(check_help);
      return exit_ok;
    }
    if (argument.starts_with("-") && argument != "-") {
      complain("nocarrier check: unknown option " + argument);
      complain("Try 'nocarrier check --help'.");
      return exit_usage;
    }
    directories.push_back(argument);
  }
  bool several = directories.size() > 1;
  if (directories.empty())
    directories.emplace_back(".");

  bool problem = false;
  fs::path start = fs::current_path();
  for (const std::string &directory : directories) {
    Findings found(several ? directory + ": " : "");
    std::error_code error;
    fs::current_path(start, error);
    fs::current_path(directory, error);
    if (error) {
      found.problem(directory + " cannot be checked: " + error.message());
      problem = true;
      continue;
    }
    check_here(found);
    problem = problem || found.any_problem();
  }
  fs::current_path(start);
  return problem ? exit_problem : exit_ok;
}

} // namespace nocarrier::sysop
