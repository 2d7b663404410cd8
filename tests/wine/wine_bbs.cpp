/*
 * Runs Windows programs under Wine in a temporary BBS directory and gives tests their results, or
 * a live process to talk to. Settings gather in one map, are flattened to a list for each launch,
 * and are laid over Wine's own before the program starts. Launches either wait for the end through
 * run or return at once with pipes through posix_spawn. File helpers look names up without regard
 * to case, so a test and a DOS-style program agree on which file is meant.
 */
#include "wine_bbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nocarrier::testing {

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 name pass through as
// they are: "qevcfg.bbs" gives "QEVCFG.BBS".
std::string upper(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20)
                                : static_cast<char>(c);
  });
  return name;
}

// The environment of Wine itself: the test prefix, no display, and quiet
// but for the errors of Wine's memory set-up, which end a start without a
// word of the program's own.
std::vector<std::string> wine_settings() {
  return {"WINEPREFIX=" NOCARRIER_WINEPREFIX, "WINEDEBUG=-all,err+virtual",
          "DISPLAY", "WAYLAND_DISPLAY"};
}

// The environment of a program under Wine: Wine's settings, with the given
// entries in place of those of the same name (a test may want to hear more
// of Wine), as for environment_with.
std::vector<std::string>
wine_environment(const std::vector<std::string> &settings) {
  std::vector<std::string> all = wine_settings();
  for (const std::string &entry : settings) {
    // An entry without "=" is its own name, since find gives npos and substr then takes the whole
    // string. So "WINEDEBUG=+relay" displaces the default WINEDEBUG entry, and a bare "WINEDEBUG"
    // does too. If settings repeat a name, the last one stays.
    std::string name = entry.substr(0, entry.find('='));
    std::erase_if(all, [&](const std::string &given) {
      return given.substr(0, given.find('=')) == name;
    });
    all.push_back(entry);
  }
  return environment_with(all);
}

} // namespace

RunResult run_under_wine(const std::string &directory,
                         std::vector<std::string> words,
                         std::vector<std::string> settings) {
  return run({NOCARRIER_WINE, std::move(words), directory,
              wine_environment(settings), ""});
}

// Expects an absolute path: "/tmp/bbs" becomes "Z:\tmp\bbs". Without the leading slash the result
// would have no backslash after the drive and would not start at its root.
std::string windows_path(const std::string &host_path) {
  std::string path = "Z:" + host_path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string windows_program(const std::string &name) {
  return NOCARRIER_WINDOWS_BIN_DIR "/" + name;
}

WineBbs::WineBbs() {
  // The directory must exist before the copy, which throws if it cannot write there.
  fs::create_directory(tools_ / "bin");
  fs::copy_file(windows_program("slmail.exe"), tools_ / "bin/slmail.exe");
  put_mail_program_on_path();
  use_mail_program(MailProgram::Records);
}

void WineBbs::set(const std::string &entry) {
  // Keyed by the bare name, so "WINEPATH" and "WINEPATH=..." share one slot and the later call
  // wins.
  settings_[entry.substr(0, entry.find('='))] = entry;
}

// Sets both entries on each call, so a switch from Fails to Records also drops the earlier
// RECORDER_EXIT=3.
void WineBbs::use_mail_program(MailProgram program) {
  set(program == MailProgram::RemovesTheReport ? "RECORDER_THEN=remove-report"
                                               : "RECORDER_THEN");
  set(program == MailProgram::Fails ? "RECORDER_EXIT=3" : "RECORDER_EXIT");
}

void WineBbs::put_mail_program_on_path() {
  set("WINEPATH=" + windows_path(tools_ / "bin"));
}

void WineBbs::take_mail_program_off_path() {
  set("WINEPATH");
}

std::string WineBbs::new_file_name(const std::string &name) {
  return upper(name);
}

// Only the last component is matched in any case; directories before it must be spelled as stored.
// An empty name matches no entry and gives the BBS directory itself, which HeldFile uses. If two
// stored names differ only in case, the one found first is returned, and that order is not fixed.
std::string WineBbs::path(const std::string &name) const {
  fs::path given = fs::path(bbs_.path()) / name;
  fs::path directory = given.parent_path();
  std::string wanted = upper(given.filename().string());
  // directory_iterator throws on a missing directory; the check lets the name come back as given
  // instead.
  if (fs::is_directory(directory))
    for (const auto &entry : fs::directory_iterator(directory))
      if (upper(entry.path().filename().string()) == wanted)
        return entry.path().string();
  return given.string();
}

void WineBbs::write(const std::string &name, const std::string &bytes) const {
  // Going through path means that writing "door.sys" over a stored "DOOR.SYS" replaces it and
  // leaves no second file beside it.
  write_file(path(name), bytes);
}

std::string WineBbs::read(const std::string &name) const {
  return read_file(path(name));
}

bool WineBbs::has(const std::string &name) const {
  return file_exists(path(name));
}

std::set<std::string> WineBbs::files() const {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(bbs_.path()))
    names.insert(entry.path().filename().string());
  return names;
}

void WineBbs::make_read_only(const std::string &name) const {
  // A failure is recorded but does not stop the test.
  EXPECT_TRUE(set_attribute(name, "+r")) << name;
}

void WineBbs::make_writable(const std::string &name) const {
  EXPECT_EQ(run_under_wine(bbs_.path(), {"attrib", "-r", name}, {}).status, 0)
      << name;
}

void WineBbs::caller(const std::string &door_sys_text) const {
  write("qevcfg.bbs", config(""));
  write("DOOR.SYS", door_sys_text);
}

std::vector<std::string> WineBbs::settings() const {
  std::vector<std::string> settings;
  for (const auto &[name, entry] : settings_)
    settings.push_back(entry);
  return settings;
}

RunResult WineBbs::run(const std::string &program,
                       const std::vector<std::string> &windows_settings) const {
  std::vector<std::string> words;
  // With settings the words are with.exe, the settings, then the program; without them Wine starts
  // the program directly.
  if (!windows_settings.empty()) {
    words.push_back(windows_program("with.exe"));
    words.insert(words.end(), windows_settings.begin(), windows_settings.end());
  }
  words.push_back(windows_program(program));
  return run_under_wine(bbs_.path(), words, settings());
}

RunResult
WineBbs::run_program(const std::string &program,
                     const std::vector<std::string> &arguments) const {
  std::vector<std::string> words = {windows_program(program + ".exe")};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run_under_wine(bbs_.path(), words, settings());
}

RunResult
WineBbs::nocarrier(const std::vector<std::string> &arguments,
                   const std::vector<std::string> &windows_settings) const {
  std::vector<std::string> settings;
  for (const auto &[name, entry] : settings_)
    settings.push_back(entry);
  std::vector<std::string> words;
  if (!windows_settings.empty()) {
    words.push_back(windows_program("with.exe"));
    words.insert(words.end(), windows_settings.begin(), windows_settings.end());
    // Arguments follow the program here, so "--" marks where the settings end: with.exe A=1 --
    // nocarrier.exe and its arguments.
    words.emplace_back("--");
  }
  words.push_back(windows_program("nocarrier.exe"));
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run_under_wine(bbs_.path(), words, settings);
}

bool WineBbs::set_attribute(const std::string &name,
                            const std::string &attribute) const {
  return run_under_wine(bbs_.path(),
                        {windows_program("setattr.exe"), attribute, name}, {})
             .status == 0;
}

// The caller owns both descriptors and must wait for pid. When only the spawn fails, pid stays -1
// but the pipe ends are still returned and need closing.
Started start_under_wine(const std::string &directory,
                         std::vector<std::string> words,
                         std::vector<std::string> settings) {
  Started started;
  int to_program[2];
  int from_program[2];
  // Not inherited by programs started meanwhile from other threads, which
  // would keep the pipes open past this program's end.
  if (pipe2(to_program, O_CLOEXEC) != 0 || pipe2(from_program, O_CLOEXEC) != 0)
    return started;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves descriptors 0 and 1 without close-on-exec, so they outlast the exec while the
  // originals close. Standard error stays that of the test.
  posix_spawn_file_actions_adddup2(&actions, to_program[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_program[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_program[1]);
  posix_spawn_file_actions_addclose(&actions, from_program[0]);
  // Changes directory in the child alone; the test's own working directory is shared by its
  // threads and stays put.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  words.insert(words.begin(), NOCARRIER_WINE);
  // argv points into the strings of words, so the insertion above has to come first: it moves the
  // strings, and pointers taken earlier would dangle.
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  // Kept in a named variable because envp points into it until the spawn returns.
  std::vector<std::string> env = wine_environment(settings);
  std::vector<char *> envp;
  for (std::string &entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, NOCARRIER_WINE, &actions, nullptr, argv.data(),
                  envp.data()) == 0)
    started.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies of these ends. If the test kept the writing end of the output
  // pipe, its reads would never see end of file.
  close(to_program[0]);
  close(from_program[1]);
  started.input = to_program[1];
  started.output = from_program[0];
  return started;
}

Started WineBbs::start(const std::string &program) const {
  std::vector<std::string> settings;
  for (const auto &[name, entry] : settings_)
    settings.push_back(entry);
  return start_under_wine(bbs_.path(), {windows_program(program)}, settings);
}

HeldFile::HeldFile(const WineBbs &bbs, const std::string &name,
                   const std::string &holder) {
  Started started =
      start_under_wine(bbs.path(""), {windows_program(holder), name}, {});
  pid_ = started.pid;
  input_ = started.input;
  std::string said;
  char part[8];
  ssize_t got = 0;
  // A pipe may deliver the word in pieces, such as "he" and "ld\n", so reading goes on until five
  // bytes, end of file or an error. This also keeps the constructor from returning before the
  // holder has reported.
  while (pid_ > 0 && said.size() < 5 &&
         (got = ::read(started.output, part, sizeof part)) > 0)
    said.append(part, static_cast<std::size_t>(got));
  // Any other output, or none, leaves held() false, so a test should check it before relying on
  // the lock.
  held_ = said == "held\n";
  close(started.output);
}

HeldFile::~HeldFile() {
  // End of input is the only sign the holder gets to finish, so the close must precede the wait,
  // which could otherwise block for good. The wait then reaps the process before the destructor
  // returns.
  close(input_);
  int status = 0;
  if (pid_ > 0)
    waitpid(pid_, &status, 0);
}

} // namespace nocarrier::testing
