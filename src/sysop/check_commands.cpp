// The commands a logon runs: the interpreter COMSPEC names, tried with a
// harmless command as a logon runs its commands; the mail program, found
// as the interpreter will find it; the warning text it is to send.
#include "node/node_files.h"
#include "sysop/check_subjects.h"
#include "sysop/sysop_run.h"
#include "textio/command.h"
#include "textio/names.h"

#include <cstdio>

namespace nocarrier::sysop {

namespace {

constexpr std::string_view interpreter =
    "the full path of dos-command (of cmd.exe on Windows)";
constexpr std::string_view probe = "NCPROBE.$$$";

// A shell reads a caller's name as shell words, and "/C" as a script.
bool is_posix_shell(std::string_view path) {
  std::string_view name = path.substr(path.find_last_of("/\\") + 1);
  for (std::string_view shell : {"sh", "bash", "dash", "ash", "ksh", "mksh",
                                 "zsh", "csh", "tcsh", "fish", "busybox"})
    if (name == shell)
      return true;
  return false;
}

// The interpreter deletes a file it is told to, as it is to delete the
// marker and run the mails: a program that is none (true, a shell by
// another name) leaves it.
void try_interpreter(Findings &found, const std::string &comspec) {
  host::Dos &d = dos();
  NameConversion file = convert_name(probe);
  auto created = d.create(file.path.text);
  if (!created.ok()) {
    found.ok("COMSPEC is " + in_quotes(comspec) +
             " (not tried: no file can be made here)");
    return;
  }
  d.close(created.value);
  std::string command =
      "if exist " + std::string(probe) + " del " + std::string(probe);
  std::fflush(stdout); // before what the interpreter writes
  FailureNumber failure =
      attempt([&] { run_command(command, site::check_try_interpreter); });
  bool ran = !file_exists(probe);
  if (!ran)
    d.delete_file(file.path.text);
  if (failure != NoFailure)
    found.problem("COMSPEC, " + in_quotes(comspec) +
                  ", could not be started: " + failing(failure) +
                  ". Set COMSPEC to " + std::string(interpreter));
  else if (!ran)
    found.problem("COMSPEC, " + in_quotes(comspec) +
                  ", did not run the test command \"" + command +
                  "\": it is no DOS command interpreter, so both mails are "
                  "lost at every logon while talwick ends with status 0. "
                  "Set COMSPEC to " +
                  std::string(interpreter));
  else
    found.ok("COMSPEC is " + in_quotes(comspec) + "; it ran a test command");
}

// Why the interpreter cannot be started, as the host tells of its file.
std::string why_not_started(const std::string &comspec) {
  bool dos_path = comspec.find('\\') != std::string::npos ||
                  (comspec.size() >= 2 && comspec[1] == ':');
  host::Outcome<std::string> host = dos().host_path(comspec);
  host::FileFacts facts =
      dos().file_facts(dos_path && host.ok() ? host.value : comspec);
  switch (facts.kind) {
  case host::FileFacts::Kind::Missing:
    return "there is no such file";
  case host::FileFacts::Kind::Directory:
    return "it is a directory";
  default:
    return this_user() + " may not start it";
  }
}

void check_comspec(Findings &found) {
  std::optional<std::string> comspec = environment_value("COMSPEC");
  if (!comspec || comspec->empty()) {
    found.problem(std::string("COMSPEC is ") + (comspec ? "empty" : "not set") +
                  ": " + failing(IllegalFunctionCall) +
                  " when it starts a command (every logon). Set COMSPEC to " +
                  std::string(interpreter));
    return;
  }
  // What talwick asks of it before it records an offender.
  if (attempt(
          [] { check_command_interpreter(site::check_interpreter_start); })) {
    found.problem(
        "COMSPEC, " + in_quotes(*comspec) + ", " +
        (is_absolute_path(*comspec)
             ? "is no program that can be started: " +
                   failing(IllegalFunctionCall) + " (" +
                   why_not_started(*comspec) + ")"
             : "is not an absolute path: " + failing(IllegalFunctionCall)) +
        ". Set COMSPEC to " + std::string(interpreter));
    return;
  }
  if (is_posix_shell(*comspec)) {
    found.problem("COMSPEC, " + in_quotes(*comspec) +
                  ", is a POSIX shell, which cannot run \"/C\" command lines: "
                  "both mails are lost. Set COMSPEC to " +
                  std::string(interpreter));
    return;
  }
  try_interpreter(found, *comspec);
}

void check_mail_program(Findings &found, const CheckOptions &options) {
  host::Outcome<std::string> slmail = programs().find_program("slmail");
  std::string lost = ": both mails are lost at every logon with an offender "
                     "while talwick ends with status 0";
  if (slmail.ok())
    found.ok("slmail is " + slmail.value +
             (options.mail ? ""
                           : "; to see it deliver, nocarrier check --mail "
                             "sends a test message through it"));
  else if (slmail.error == host::DosError::AccessDenied)
    found.problem("slmail, " + slmail.value + ", may not be started by " +
                  this_user() + lost + ". Make it executable (chmod a+x " +
                  slmail.value + ")");
  else if (!environment_value("PATH"))
    found.problem("PATH is not set: slmail cannot be found where the "
                  "interpreter then looks" +
                  lost + ". Set PATH in the BBS's door environment");
  else
    found.problem("slmail is not found on PATH" + lost +
                  ". Install the mail program or put its directory on the "
                  "BBS's PATH");
}

// The mail program opens the warning text by its name, as the host names
// files: not the DOS way, in which a name in other case would do.
void check_warning_text(Findings &found) {
  std::optional<NodeFile> file = file_as_named(warning_text);
  std::optional<NodeFile> for_dos = node_file(warning_text);
  std::string lost = ", which the warning mail sends (-x dropcr.wrn): every "
                     "offender's warning mail is lost";
  bool missing = !file || file->facts.kind == host::FileFacts::Kind::Missing;
  if (missing && for_dos &&
      for_dos->facts.kind != host::FileFacts::Kind::Missing)
    found.problem("dropcr.wrn is there only as " + for_dos->host_path +
                  ", which the mail program does not open by the name "
                  "dropcr.wrn" +
                  lost + ". Rename it to dropcr.wrn, in lower case");
  else if (missing)
    found.problem("dropcr.wrn is missing" + lost +
                  ". Write the warning for offenders there, CR LF line ends");
  else if (file->facts.kind != host::FileFacts::Kind::File)
    found.problem("dropcr.wrn is no regular file" + lost +
                  ". Put the warning text for offenders there");
  else if (!file->facts.readable)
    found.problem("dropcr.wrn may not be read by " + this_user() + lost + ". " +
                  access_remedy(*file, "read"));
  else
    found.ok("dropcr.wrn: the warning text is there");
}

} // namespace

void check_commands(Findings &found, const CheckOptions &options) {
  check_comspec(found);
  check_mail_program(found, options);
  check_warning_text(found);
}

} // namespace nocarrier::sysop
