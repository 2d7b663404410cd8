/*
 * Sets up a working directory and a recording mail program for the end-to-end tests, and starts
 * the built programs there. Changes to the environment gather in settings_ and reach a program at
 * its start through run_with(). The constructor installs the recorder and puts it on PATH, so
 * after it only the BBS files are needed, which caller() writes.
 */
#include "support/posix_bbs.h"

#include <cstdlib>
#include <filesystem>

namespace nocarrier::testing {

namespace fs = std::filesystem;

namespace {

// The recording mail program, after the line that sets $tools.
const std::string recorder = R"(log="$tools/calls"
: >>"$log"
n=$(($(wc -l <"$log") + 1))
printf '[%s]' "$@" >>"$log"
printf '\n' >>"$log"
file=
while [ "$#" -gt 1 ]; do
  if [ "$1" = -x ]; then file=$2; fi
  shift
done
if [ -f "$file" ]; then cp "$file" "$tools/mailed.$n"; fi
)";

// The entry in place of the one of the same name.
void put_entry(std::vector<std::string> &settings, const std::string &entry) {
  // An entry without "=" is its own name, and it stays in the list as the order to remove that
  // variable.
  auto name = entry.substr(0, entry.find('='));
  std::erase_if(settings, [&](const std::string &given) {
    return given.substr(0, given.find('=')) == name;
  });
  settings.push_back(entry);
}

} // namespace

Bbs::Bbs(const std::string &mail_program_tail) {
  fs::create_directory(tools_ / "bin");
  install_slmail(mail_program_tail);
  // This assignment replaces the whole list, so PATH has to be set after it.
  settings_ = {"COMSPEC=" + built_program("dos-command"), "NOCARRIER_DRIVES",
               "SLMAIL_MAILDIR"};
  put_mail_program_on_path();
}

void Bbs::install_slmail(const std::string &tail) const {
  // The tools line comes first because the recorder uses it, and the tail comes last: the log line
  // and the copy are made before a tail removes dropcr.per or ends with status 3.
  write_script(tools_ / "bin/slmail",
               "tools='" + tools_.path() + "'\n" + recorder + tail);
}

void Bbs::use_mail_program(MailProgram program) const {
  switch (program) {
  case MailProgram::Records:
    install_slmail("");
    break;
  case MailProgram::RemovesTheReport:
    install_slmail("rm -f dropcr.per\n");
    break;
  case MailProgram::Fails:
    install_slmail("exit 3\n");
    break;
  }
}

void Bbs::put_mail_program_on_path() {
  set("PATH=" + tools_ / "bin" + ":" + std::getenv("PATH"));
}

void Bbs::take_mail_program_off_path() {
  set("PATH=/usr/bin:/bin");
}

void Bbs::set(const std::string &entry) {
  put_entry(settings_, entry);
}

std::set<std::string> Bbs::files() const {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(directory_))
    names.insert(entry.path().filename().string());
  return names;
}

void Bbs::make_read_only(const std::string &name) const {
  // Without testing:: the name would find this member, which would call itself without end.
  testing::make_read_only(path(name));
}

void Bbs::make_writable(const std::string &name) const {
  fs::permissions(path(name), fs::perms::owner_write, fs::perm_options::add);
}

void Bbs::caller(const std::string &door_sys_text) const {
  write("qevcfg.bbs", config(""));
  write("DOOR.SYS", door_sys_text);
}

RunResult Bbs::run_program(const std::string &name,
                           const std::vector<std::string> &arguments) const {
  return run_with(settings_, name, arguments);
}

RunResult Bbs::talwick_with(const std::vector<std::string> &settings) const {
  // A copy, so the entries hold for this run alone.
  std::vector<std::string> all = settings_;
  for (const std::string &entry : settings)
    put_entry(all, entry);
  return run_with(all, "talwick", {});
}

RunResult Bbs::run_with(const std::vector<std::string> &settings,
                        const std::string &name,
                        const std::vector<std::string> &arguments) const {
  std::vector<std::string> words = launcher_;
  words.push_back(built_program(name));
  words.insert(words.end(), arguments.begin(), arguments.end());
  // With launcher words, the first of them is started and the built program becomes an argument;
  // without any, the built program itself is first.
  std::string program = words.front();
  words.erase(words.begin());
  return run({program,
              words,
              directory_,
              environment_with(settings),
              {},
              output_reader_gone_});
}

} // namespace nocarrier::testing
