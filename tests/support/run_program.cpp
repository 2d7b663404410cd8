/*
 * Runs a program with its own directory, environment and standard streams and collects its output
 * and status, next to helpers for temporary files, mounts, processes and ELF files. run() opens
 * pipes, spawns the program, closes the program's ends, feeds its input, reads the outputs to
 * their end and then waits for it. The closing has to come before the reading, or the outputs
 * would never end. environment_with() builds the environment that an Invocation takes.
 */
#include "support/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace nocarrier::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp writes the name it chose over the X's, so the text must be modifiable.
  std::string pattern = "/tmp/nocXXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // A destructor must not throw, so each step takes an error code, and what cannot be removed
  // stays. Modes change before the iterator moves on, which lets it enter a directory that was
  // closed to its owner.
  std::error_code ignored;
  // Read-only entries are made writable first so that nothing stays behind;
  // a link is left as it is, since a change of its mode would be one of
  // what it points to (the tests link to /dev/null and the like).
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
  fs::remove_all(path_, ignored);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string &path) {
  struct stat st {};
  // lstat does not follow links, so a link whose target is missing still exists here.
  return ::lstat(path.c_str(), &st) == 0;
}

void make_read_only(const std::string &path) {
  fs::permissions(path,
                  fs::perms::owner_write | fs::perms::group_write |
                      fs::perms::others_write,
                  fs::perm_options::remove);
}

void write_script(const std::string &path, const std::string &body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

SmallDisk::SmallDisk(const std::string &where, const std::string &options,
                     unsigned long flags)
    : where_(where) {
  // A failed mount does not throw: why_ keeps the reason, and the destructor unmounts only what
  // was mounted.
  fs::create_directory(where);
  if (::mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) == 0)
    mounted_ = true;
  else
    why_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  if (mounted_)
    ::umount2(where_.c_str(), MNT_DETACH);
}

std::string built_program(const std::string &name) {
  return std::string(NOCARRIER_BIN_DIR) + "/" + name;
}

std::string source_file(const std::string &relative) {
  return std::string(NOCARRIER_SOURCE_DIR) + "/" + relative;
}

namespace {

// End of file comes once each copy of the write end is closed, so a child of the program that
// keeps one open holds this up.
std::string drain(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0)
      text.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  return text;
}

} // namespace

RunResult run(const Invocation &invocation) {
  int out_pipe[2];
  int err_pipe[2];
  int in_pipe[2];
  // Not inherited by programs started meanwhile from other threads, which
  // would keep the pipes open past this program's end.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(in_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries these actions out in the order they are added. dup2 clears close-on-exec on
  // the copies, so 0, 1 and 2 survive the start.
  if (invocation.input.empty())
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, invocation.directory.c_str());
  // Nothing but the three: not the pipes' other ends, nor what the test
  // runner left open to this process.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<std::string> words{invocation.program};
  words.insert(words.end(), invocation.arguments.begin(),
               invocation.arguments.end());
  // The list of words is complete before pointers are taken, since growth could move the strings,
  // and it must live until the spawn.
  std::vector<char *> argv;
  for (auto &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = invocation.environment;
  std::vector<char *> envp;
  for (auto &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  // Ignored signals stay ignored across exec. With the defaults back, a write to a pipe without a
  // reader raises SIGPIPE and ends the program unless it handles that itself.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // Closed before the spawn, so that not even the first write finds a reader.
  if (invocation.output_reader_gone)
    ::close(out_pipe[0]);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, invocation.program.c_str(), &actions, &attributes,
                       argv.data(), envp.data());
  // The closes that follow matter to drain(): a write end left open here would keep end of file
  // from ever coming. rc holds the error number, as posix_spawn returns it rather than setting
  // errno.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::close(in_pipe[0]);
  if (rc != 0)
    throw std::runtime_error("cannot start " + invocation.program + ": " +
                             std::strerror(rc));

  // Feed standard input, then read both outputs; they are small.
  if (!invocation.input.empty()) {
    std::size_t done = 0;
    while (done < invocation.input.size()) {
      ssize_t n = ::write(in_pipe[1], invocation.input.data() + done,
                          invocation.input.size() - done);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(in_pipe[1]);
  RunResult result;
  if (!invocation.output_reader_gone) {
    // Nobody reads err until out has ended, so err must fit in its pipe.
    result.out = drain(out_pipe[0]);
    ::close(out_pipe[0]);
  }
  result.err = drain(err_pipe[0]);
  ::close(err_pipe[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A signal shows as a shell gives it: SIGPIPE, 13, becomes 141.
  result.status =
      WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

std::vector<int> processes_left_in_group(int group) {
  std::vector<int> left;
  // At most 500 rounds of 10 ms, about 5 seconds; the list returned is that of the last round.
  for (int tries = 0; tries < 500; ++tries) {
    left.clear();
    for (const auto &entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos)
        continue;
      // After the name in brackets: state, parent, group.
      std::ifstream stat(entry.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      // The last bracket is sought, since a program name may itself hold brackets and blanks. A
      // process that ended meanwhile can leave no text and is passed over.
      std::size_t after = text.rfind(')');
      if (after == std::string::npos)
        continue;
      std::istringstream fields(text.substr(after + 1));
      std::string state;
      int parent = 0;
      int its_group = 0;
      if (fields >> state >> parent >> its_group && its_group == group &&
          state != "Z" && state != "X")
        left.push_back(std::stoi(name));
    }
    if (left.empty())
      break;
    ::usleep(10000);
  }
  return left;
}

std::vector<std::string>
environment_with(const std::vector<std::string> &entries) {
  auto name_of = [](const std::string &entry) {
    return entry.substr(0, entry.find('='));
  };
  // For "A=1" and "B" the inherited A and B are left out and A=1 is added at the end; B has no "="
  // and so stays removed.
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto &given : entries)
      replaced = replaced || name_of(given) == name_of(entry);
    if (!replaced)
      env.push_back(entry);
  }
  for (const auto &given : entries)
    if (given.find('=') != std::string::npos)
      env.push_back(given);
  return env;
}

// Entries for environment_with(), where they replace an inherited LD_PRELOAD or ASAN_OPTIONS. A
// preload acts only on a dynamically linked program.
std::vector<std::string> without_locks() {
  // The sanitizers' runtime, where there is one, need not come first.
  return {std::string("LD_PRELOAD=") + NOCARRIER_NO_LOCKS,
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

bool links_dynamically(const std::string &program) {
  // An ELF file of this machine's class with a program interpreter.
  std::ifstream file(program, std::ios::binary);
  // A file that is missing, shorter than the header, not ELF or not 64-bit gives false.
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char *>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64)
    return false;
  for (int entry = 0; entry < header.e_phnum; ++entry) {
    Elf64_Phdr segment{};
    // The step between entries is the one the header states, not sizeof segment.
    file.seekg(static_cast<std::streamoff>(header.e_phoff +
                                           entry * header.e_phentsize));
    if (!file.read(reinterpret_cast<char *>(&segment), sizeof segment))
      return false;
    if (segment.p_type == PT_INTERP)
      return true;
  }
  return false;
}

} // namespace nocarrier::testing
