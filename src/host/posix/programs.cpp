#include "host/posix/programs.h"

#include "host/common/command_tail.h"
#include "host/posix/dos_names.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#elif defined(__FreeBSD__)
#include <sys/procctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace nocarrier::host::posix {

namespace {

// The words a command tail (count, text, CR) gives the interpreter: its
// switch word and the rest of the text as one argument, so that no byte of
// the command is read by anything on the way.
std::vector<std::string> tail_words(std::string_view tail) {
  std::vector<std::string> words;
  std::string_view text = command_tail_text(tail);
  if (text.empty()) {
    return words;
  }
  std::size_t blank = text.find(' ');
  words.emplace_back(text.substr(0, blank));
  if (blank != std::string_view::npos) {
    words.emplace_back(text.substr(blank + 1));
  }
  return words;
}

bool is_file(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Starts the program, as posix_spawn would, and has the system end it when
// this program ends where the system can (Linux, FreeBSD): no command
// outlives a run that is killed, to delete a file after it. With checking,
// the program gets Ctrl-C at its default. The error of a start that failed
// comes back through a pipe that the start closes; the value is 0 or that.
int start_program(const std::string &path, char *const argv[],
                  bool default_interrupt, pid_t &child) {
  int report[2];
  if (pipe(report) != 0) {
    return errno;
  }
  fcntl(report[0], F_SETFD, FD_CLOEXEC);
  fcntl(report[1], F_SETFD, FD_CLOEXEC);
  pid_t parent = getpid();
#ifdef __linux__
  // The child borrows this process's memory until its exec, which saves the
  // copy of the page tables that makes fork cost a start about 0.4 ms of
  // processor time; it only makes system calls before it, which is what
  // the two checks below warn of.
  // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
  child = vfork();
#else
  child = fork();
#endif
  if (child == 0) {
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#elif defined(__FreeBSD__)
    int death = SIGKILL;
    procctl(P_PID, 0, PROC_PDEATHSIG_CTL, &death);
#endif
    if (getppid() != parent) {
      _exit(127); // this program has ended already
    }
    if (default_interrupt) {
      signal(SIGINT, SIG_DFL);
    }
    execve(path.c_str(), argv, environ);
    int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    _exit(127);
  }
  int error = child < 0 ? errno : 0;
  ::close(report[1]);
  if (child > 0) {
    ssize_t got;
    do {
      got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) {
      waitpid(child, nullptr, 0);
    } else {
      error = 0;
    }
  }
  ::close(report[0]);
  return error;
}

} // namespace

PosixPrograms::PosixPrograms(PosixDos &dos) : dos_(dos) {}

// The host path of a program to execute: one with a drive letter or a
// backslash is a DOS path, any other a host path as it stands.
Outcome<std::string> PosixPrograms::program_path(std::string_view program) {
  if ((program.size() >= 2 && program[1] == ':') ||
      program.find('\\') != std::string_view::npos) {
    return dos_.host_path_of(program);
  }
  if (program.empty()) {
    return failure<std::string>(dos_.failed(DosError::FileNotFound));
  }
  Outcome<std::string> result;
  result.value = program;
  return result;
}

Status PosixPrograms::execute(std::string_view program,
                              std::string_view command_tail) {
  Outcome<std::string> path = program_path(program);
  if (!path.ok()) {
    return path;
  }
  std::vector<std::string> arguments = tail_words(command_tail);
  arguments.insert(arguments.begin(), path.value);
  return spawn_and_wait(path.value, arguments);
}

Status PosixPrograms::check_program(std::string_view program) {
  Outcome<std::string> path = program_path(program);
  if (!path.ok()) {
    return path;
  }
  struct stat info {};
  if (stat(path.value.c_str(), &info) != 0) {
    return dos_.failed(errno, CallKind::Other, DeviceClass::Disk);
  }
  // What the start would refuse as EACCES: a directory, a file that may
  // not be run.
  if (!S_ISREG(info.st_mode) || access(path.value.c_str(), X_OK) != 0) {
    return dos_.failed(DosError::AccessDenied);
  }
  return {};
}

Outcome<std::string> PosixPrograms::find_program(std::string_view name) {
  Outcome<std::string> found;
  found.error = DosError::FileNotFound;
  auto consider = [&](std::string candidate) {
    if (!is_file(candidate)) {
      return false;
    }
    if (access(candidate.c_str(), X_OK) == 0) {
      found.error = DosError::None;
      found.value = std::move(candidate);
      return true;
    }
    if (found.value.empty()) {
      found.error = DosError::AccessDenied;
      found.value = std::move(candidate);
    }
    return false;
  };
  if (name.empty()) {
    return failure<std::string>(dos_.failed(DosError::FileNotFound));
  }
  if (name.find('/') != std::string_view::npos) {
    consider(std::string(name));
  } else {
    const char *search = std::getenv("PATH");
    std::string_view rest = search != nullptr ? search : "/bin:/usr/bin";
    for (bool more = true; more;) {
      std::size_t end = rest.find(':');
      std::string_view directory = rest.substr(0, end);
      if (consider(join_host_path(directory.empty() ? "." : directory, name))) {
        break;
      }
      more = end != std::string_view::npos;
      rest.remove_prefix(more ? end + 1 : rest.size());
    }
  }
  if (!found.ok()) {
    dos_.failed(found.error);
  }
  return found;
}

Outcome<int>
PosixPrograms::run_program(std::string_view name,
                           std::span<const std::string> arguments) {
  Outcome<std::string> path = find_program(name);
  if (!path.ok()) {
    return failure<int>(dos_.failed(DosError::FileNotFound));
  }
  std::vector<std::string> words{std::string(name)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return spawn_and_wait(path.value, words);
}

Outcome<int>
PosixPrograms::spawn_and_wait(const std::string &path,
                              const std::vector<std::string> &arguments) {
  dos_.read_ahead_.before_program_start();
  std::vector<char *> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string &argument : arguments) {
    argv.push_back(const_cast<char *>(argument.c_str()));
  }
  argv.push_back(nullptr);

  // A Ctrl-C meant for the command must not end this program; without
  // checking, the command inherits the ignoring as well.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &previous);

  pid_t child = 0;
  int error = start_program(path, argv.data(), dos_.ctrl_c_checking(), child);
  int status = 0;
  if (error == 0) {
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
  }
  sigaction(SIGINT, &previous, nullptr);

  if (error != 0) {
    return failure<int>(dos_.failed(error, CallKind::Other, DeviceClass::Disk));
  }
  Outcome<int> result;
  result.value =
      WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

} // namespace nocarrier::host::posix

namespace nocarrier::host {

Programs &system_programs() {
  // The DOS services of this host are always the POSIX ones.
  static posix::PosixPrograms programs(
      static_cast<posix::PosixDos &>(system_dos()));
  return programs;
}

} // namespace nocarrier::host
