// nocarrier check: everything talwick and talwend will meet in a BBS node
// directory, checked subject by subject (check_subjects.h).
#include "sysop/check_subjects.h"
#include "sysop/subcommand.h"
#include "sysop/sysop_run.h"

#include <optional>
#include <string>
#include <vector>

namespace nocarrier::sysop {

namespace {

constexpr std::string_view usage =
    "Usage: nocarrier check [--mail] [--user NAME] [--door-sys-per-call]\n"
    "                       [DIR...]\n"
    "Checks a BBS node directory (default: the current one; several node\n"
    "directories at once) for everything talwick and talwend will meet\n"
    "there: qevcfg.bbs, the door directory and its DOOR.SYS, COMSPEC and\n"
    "the mail program slmail, dropcr.wrn, the marker dropcr.chk with the\n"
    "state file dropcr.sta and dropcr.new, the ledger warning.lst, and the\n"
    "directory itself. Run it in the environment the BBS starts talwick\n"
    "with, as the user it runs as. It changes nothing: to see that the\n"
    "directory is writable, has room, and that COMSPEC runs commands, it\n"
    "makes a few small files there and removes them, and has the\n"
    "interpreter delete one, as a logon does.\n"
    "\n"
    "Each finding is one line: ok, warning (works, but surprises) or problem\n"
    "(the next logon fails, loses a drop or loses a mail), with its remedy.\n"
    "\n"
    "  --mail               send a test message to the sysop through exactly\n"
    "                       the path a logon takes, and tell how it went\n"
    "  --user NAME          check as that user, the one the BBS runs the\n"
    "                       programs as (POSIX, as root)\n"
    "  --door-sys-per-call  the BBS writes DOOR.SYS only for a call (as\n"
    "                       ENiGMA\xC2\xBD does): none between calls is right\n"
    "  -h, --help, /?       show this help\n"
    "\n"
    "Exit status: 0 no problem, 1 a problem found, 2 bad usage.\n";

// Checks the current directory, so run_check must have entered it. Where the directory itself
// fails, the other subjects are skipped. The caller may be none, and the marker is checked all the
// same.
void check_here(Findings &found, const CheckOptions &options) {
  if (!check_directory(found, options))
    return;
  std::optional<Caller> caller = check_caller(found, options);
  check_commands(found, options);
  check_marker(found, caller);
  check_ledger(found);
  if (options.mail)
    check_mail(found, options);
}

// The rest of the run as the user given; the exit status of bad usage
// where it cannot be.
std::optional<int> become(const std::string &name) {
  // Success gives none, which lets run_check go on. An error that is neither a missing user nor a
  // host without this call is put down to not being root.
  host::Status became = dos().become_user(name);
  if (became.ok())
    return std::nullopt;
  switch (became.error) {
  case host::DosError::FileNotFound:
    return usage_error(check_command, "there is no user " + name);
  case host::DosError::InvalidFunction:
    return usage_error(check_command,
                       "--user works on POSIX; on Windows, run the check as "
                       "that user (runas /user:" +
                           name + ")");
  default:
    return usage_error(check_command,
                       "only root may check as another user; run it as " +
                           name);
  }
}

// The first directory on the way from the root to PATH that this run's user
// may not enter; none where the user may enter them all. Where there is one,
// the logon hook cannot change to PATH, and a logon run there reaches none
// of its files.
std::optional<std::string> closed_directory_on(const std::string &path) {
  host::Dos &d = dos();
  // For /srv/bbs the search starts at index 1, past the leading slash, so it tries /srv and then
  // /srv/bbs, where npos makes substr take the whole path.
  for (std::size_t end = path.find_first_of("/\\", 1);;
       end = path.find_first_of("/\\", end + 1)) {
    // This moves the working directory of the process; run_check goes back to its start after the
    // walk.
    host::Status entered = d.change_working_directory(path.substr(0, end));
    // Only a refused entry names a directory. Any other failure, such as a missing component,
    // gives none and is left to run_check's own attempt to enter.
    if (!entered.ok())
      return entered.error == host::DosError::AccessDenied
                 ? std::optional<std::string>(path.substr(0, end))
                 : std::nullopt;
    if (end == std::string::npos)
      return std::nullopt;
  }
}

int run_check(std::span<const std::string> arguments) {
  CheckOptions options;
  std::string user;
  std::vector<std::string> directories;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    if (argument == "--mail") {
      options.mail = true;
    } else if (argument == "--door-sys-per-call") {
      options.door_sys_per_call = true;
    } else if (argument == "--user" || argument.starts_with("--user=")) {
      // The increment moves i to the NAME, so the loop does not take it for a directory; as the
      // last word, "--user" brings i to the size and is bad usage.
      if (argument == "--user" && ++i == arguments.size())
        return usage_error(check_command, "--user needs a NAME");
      // The argument still refers to the option itself, not to the word i has moved to. In
      // "--user=NAME" the name starts after seven characters.
      user = argument == "--user" ? arguments[i] : argument.substr(7);
      options.user_given = true;
    } else if (is_option(argument)) {
      return usage_error(check_command, "unknown option " + argument);
    } else {
      directories.push_back(argument);
    }
  }
  // Done once all words are parsed, so that --user counts wherever it stands, and before any
  // directory is entered, so that each is tried with that user's rights.
  if (options.user_given)
    if (std::optional<int> status = become(user))
      return *status;
  bool several = directories.size() > 1;
  if (directories.empty())
    directories.emplace_back(".");

  bool problem = false;
  host::Dos &d = dos();
  // Relative directories are all taken from here, and the run ends here again.
  std::string start = d.host_working_directory();
  for (const std::string &directory : directories) {
    Findings found(several ? directory + ": " : "");
    // Back to the start for each one, or a relative directory would be looked up below the one
    // before it.
    d.change_working_directory(start);
    host::Status entered = d.change_working_directory(directory);
    // The path to walk is the host's own where the directory can be entered. Otherwise it is the
    // word given, below the start if relative: node1 from /home/bbs gives /home/bbs/node1.
    std::string here = entered.ok() || is_absolute_path(directory)
                           ? std::string()
                           : start + "/";
    here += entered.ok() ? d.host_working_directory() : directory;
    std::optional<std::string> closed = closed_directory_on(here);
    // The walk has left the working directory somewhere along the path, so the directory is
    // entered a second time, from the start.
    d.change_working_directory(start);
    entered = d.change_working_directory(directory);
    // Asked before the entry's own result: "." can be entered by a process already in it even
    // where a directory above it is closed to the user.
    if (closed)
      found.problem(
          d.user().name + " may not enter " + *closed +
          ", so the logon hook cannot change to " + here +
          " and no logon there reaches its files (talwick fails at the "
          "first). Let " +
          d.user().name + " enter it (chmod a+x " + *closed +
          ", or chown) and check again");
    else if (entered.ok())
      check_here(found, options);
    else
      found.problem(directory + " cannot be checked: " +
                    (entered.error == host::DosError::AccessDenied
                         ? d.user().name + " may not enter it"
                         : std::string("there is no such directory")));
    // Carried over from one directory to the next, so that a single problem decides the exit
    // status even when later directories have none.
    problem = problem || found.any_problem();
  }
  d.change_working_directory(start);
  return problem ? exit_problem : exit_ok;
}

} // namespace

const Subcommand check_command{
    "check", "[--mail] [--user NAME] [--door-sys-per-call] [DIR...]",
    "check a BBS node directory (default: the\ncurrent one) for what the "
    "next logon needs",
    usage, run_check};

} // namespace nocarrier::sysop
