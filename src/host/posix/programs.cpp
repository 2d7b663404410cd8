#include "host/posix/programs.h"

#include "host/common/command_tail.h"
#include "host/posix/dos_names.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#elif defined(__FreeBSD__)
#include <sys/procctl.h>
#endif
#include <sys/wait.h>
#include <termios.h>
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

// How a program is started beyond what it inherits.
struct StartOptions {
  bool default_interrupt = false; // Ctrl-C at its default, not ignored
  bool own_group = false;         // the leader of a process group of its own
  bool takes_terminal = false;    // which takes standard input's terminal
  // Signals that this program ignores only for itself, at their default.
  std::span<const int> at_default;
  // The signal mask the program gets, where this one blocks more while it
  // hands the terminal over.
  const sigset_t *mask = nullptr;
};

// Starts the program, as posix_spawn would, and has the system end it when
// this program ends where the system can (Linux, FreeBSD): no command
// outlives a run that is killed, to delete a file after it. The error of a
// start that failed comes back through a pipe that the start closes; the
// value is 0 or that.
int start_program(const std::string &path, char *const argv[],
                  const StartOptions &options, pid_t &child) {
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
    if (options.own_group) {
      // Done here, before the exec, so that the group is there by the time
      // the start is reported; the terminal's handover needs SIGTTOU
      // blocked, which the parent has done.
      setpgid(0, 0);
      if (options.takes_terminal) {
        tcsetpgrp(STDIN_FILENO, getpid());
      }
    }
    if (options.mask != nullptr) {
      sigprocmask(SIG_SETMASK, options.mask, nullptr);
    }
    if (options.default_interrupt) {
      signal(SIGINT, SIG_DFL);
    }
    for (int number : options.at_default) {
      signal(number, SIG_DFL);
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

// The time bound of the command that runs, for its signal handler: the
// process group to end, and how far the ending has gone (0 running, 1 asked
// to end, 2 made to end).
volatile sig_atomic_t bound_group = 0;
volatile sig_atomic_t bound_stage = 0;
// What SIGHUP and SIGTERM did before the command, for the handler that
// passes them on: the default, or a handler of this program's own.
void (*kept_end_handlers[2])(int) = {SIG_DFL, SIG_DFL};

// How long a command asked to end has before it is made to.
constexpr unsigned end_grace_seconds = 2;

} // namespace

} // namespace nocarrier::host::posix

// At the bound, SIGTERM to the command's group (as a shell ends a job),
// then at the end of the grace SIGKILL. The handler sends the signals itself,
// so that no signal that comes just before the wait can be missed by it.
extern "C" void nocarrier_command_bound_reached(int /*signal*/) {
  using namespace nocarrier::host::posix;
  if (bound_stage == 0) {
    kill(-bound_group, SIGTERM);
    kill(-bound_group, SIGCONT); // a stopped one, to take it
    bound_stage = 1;
    alarm(end_grace_seconds);
  } else {
    kill(-bound_group, SIGKILL);
    bound_stage = 2;
  }
}

// A hangup or an end asked of this program, as a BBS sends them to the
// process group of its door, goes to the command's group too, as when the
// command ran in this one; then this program takes it as it would have.
extern "C" void nocarrier_command_pass_on(int number) {
  using namespace nocarrier::host::posix;
  if (bound_group > 0) {
    kill(-bound_group, number);
  }
  void (*kept)(int) =
      number == SIGHUP ? kept_end_handlers[0] : kept_end_handlers[1];
  if (kept != SIG_DFL) {
    kept(number);
    return;
  }
  signal(number, SIG_DFL);
  raise(number); // delivered once the handler returns
}

namespace nocarrier::host::posix {

namespace {

// Waits for the end of the started program, which leads its process group,
// for at most the bound; then ends the group. Its wait status comes back in
// status; the value is 0 or the error of the wait.
int wait_within_bound(pid_t child, std::chrono::seconds bound, int &status,
                      bool &ended_at_bound) {
  struct sigaction on_bound {
  }, previous{};
  on_bound.sa_handler = nocarrier_command_bound_reached;
  sigemptyset(&on_bound.sa_mask);
  bound_group = child;
  bound_stage = 0;
  sigaction(SIGALRM, &on_bound, &previous); // no SA_RESTART: the wait ends
  constexpr int passed_on[] = {SIGHUP, SIGTERM};
  struct sigaction pass_on {
  }, kept[2]{};
  pass_on.sa_handler = nocarrier_command_pass_on;
  sigemptyset(&pass_on.sa_mask);
  for (std::size_t i = 0; i < 2; ++i) {
    sigaction(passed_on[i], nullptr, &kept[i]);
    if ((kept[i].sa_flags & SA_SIGINFO) == 0 && kept[i].sa_handler != SIG_IGN) {
      kept_end_handlers[i] = kept[i].sa_handler;
      sigaction(passed_on[i], &pass_on, nullptr);
    }
  }
  // Even where this program was started with it blocked.
  sigset_t alarm_only{}, kept_mask{};
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm_only, &kept_mask);
  alarm(static_cast<unsigned>(bound.count()));
  int error = 0;
  siginfo_t info{};
  // The program is left unreaped, so that its group cannot pass to another
  // process while a signal may still be sent to it.
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) !=
         0) {
    if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  alarm(0);
  sigprocmask(SIG_SETMASK, &kept_mask, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  for (std::size_t i = 0; i < 2; ++i) {
    sigaction(passed_on[i], &kept[i], nullptr);
  }
  ended_at_bound = bound_stage != 0;
  if (ended_at_bound) {
    kill(-child, SIGKILL); // what it started and outlived it
  }
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return error != 0 ? error : errno;
    }
  }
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

Outcome<CommandEnding> PosixPrograms::execute(std::string_view program,
                                              std::string_view command_tail,
                                              std::chrono::seconds wait) {
  Outcome<std::string> path = program_path(program);
  if (!path.ok()) {
    return failure<CommandEnding>(path);
  }
  std::vector<std::string> arguments = tail_words(command_tail);
  arguments.insert(arguments.begin(), path.value);
  return spawn_and_wait(path.value, arguments, wait);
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
PosixPrograms::run_for_interpreter(std::string_view name,
                                   std::span<const std::string> arguments) {
  Outcome<std::string> path = find_program(name);
  if (!path.ok()) {
    return failure<int>(dos_.failed(DosError::FileNotFound));
  }
  std::vector<std::string> words{std::string(name)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // In the interpreter's own group, which its bound ends as a whole.
  Outcome<CommandEnding> ran = spawn_and_wait(path.value, words, std::nullopt);
  if (!ran.ok()) {
    return failure<int>(ran);
  }
  Outcome<int> result;
  result.value = ran.value.exit_status;
  return result;
}

Outcome<CommandEnding>
PosixPrograms::spawn_and_wait(const std::string &path,
                              const std::vector<std::string> &arguments,
                              std::optional<std::chrono::seconds> bound) {
  dos_.before_program_start();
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

  // A bounded program leads a group of its own, which the bound ends with
  // all it started. Where this program's group has the terminal, the group
  // gets it for its run, as a shell gives a job the terminal, so that it
  // reads and writes the caller's terminal as before; the terminal is taken
  // back after, and its settings too where the bound ended the program.
  // Handing it over and back from outside the terminal's group needs
  // SIGTTOU blocked.
  StartOptions options;
  options.default_interrupt = dos_.ctrl_c_checking();
  options.at_default = PosixDos::write_signals();
  options.own_group = bound.has_value();
  options.takes_terminal = options.own_group && isatty(STDIN_FILENO) != 0 &&
                           tcgetpgrp(STDIN_FILENO) == getpgrp();
  termios terminal{};
  sigset_t unblocked{};
  if (options.takes_terminal) {
    tcgetattr(STDIN_FILENO, &terminal);
    sigset_t mask{};
    sigemptyset(&mask);
    sigaddset(&mask, SIGTTOU);
    sigprocmask(SIG_BLOCK, &mask, &unblocked);
    options.mask = &unblocked;
  }

  pid_t child = 0;
  int error = start_program(path, argv.data(), options, child);
  int status = 0;
  Outcome<CommandEnding> result;
  if (error == 0 && bound) {
    error =
        wait_within_bound(child, *bound, status, result.value.ended_at_bound);
  } else if (error == 0) {
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
  }
  if (options.takes_terminal) {
    tcsetpgrp(STDIN_FILENO, getpgrp());
    if (result.value.ended_at_bound) {
      tcsetattr(STDIN_FILENO, TCSANOW, &terminal);
    }
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  }
  sigaction(SIGINT, &previous, nullptr);

  if (error != 0) {
    return failure<CommandEnding>(
        dos_.failed(error, CallKind::Other, DeviceClass::Disk));
  }
  result.value.exit_status =
      WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

} // namespace nocarrier::host::posix

namespace nocarrier::host {

Programs &system_programs() {
  static posix::PosixPrograms programs(posix::system_posix_dos());
  return programs;
}

} // namespace nocarrier::host
