// The environment, Ctrl-C, the hangup and the console on the POSIX host.
#include "host/posix/dos.h"

#include "host/posix/native.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace nocarrier::host::posix {

namespace {

// The signal of a hangup or an end asked of the run that came while it
// ran, which ends the process at the run's end; 0 for none.
volatile sig_atomic_t end_requested = 0;

} // namespace

} // namespace nocarrier::host::posix

extern "C" void nocarrier_end_requested(int number) {
  nocarrier::host::posix::end_requested = number;
}

namespace nocarrier::host::posix {

std::vector<std::string> PosixDos::environment() {
  std::vector<std::string> entries;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

void PosixDos::ignore_ctrl_c() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, nullptr);
  // A hangup or an end asked of the run, as a BBS sends them to its door
  // when the caller hangs up, waits for the run's end (every step of which
  // is bounded): cut short, the run would lose the caller, who has just
  // dropped carrier, before the new marker names them. Where the process
  // was started with them ignored or handled, they stay so.
  struct sigaction note {};
  note.sa_handler = nocarrier_end_requested;
  note.sa_flags = SA_RESTART;
  sigemptyset(&note.sa_mask);
  for (int number : {SIGHUP, SIGTERM}) {
    if (at_default(number)) {
      sigaction(number, &note, nullptr);
    }
  }
}

void PosixDos::terminate(std::uint8_t status) {
  if (int number = end_requested; number != 0) {
    std::fflush(nullptr);
    signal(number, SIG_DFL);
    raise(number); // ends the process as the signal would have
  }
  DosBase::terminate(status);
}

bool PosixDos::ctrl_c_checking() {
  return ctrl_c_checking_;
}

void PosixDos::set_ctrl_c_checking(bool on) {
  ctrl_c_checking_ = on;
}

void PosixDos::console_write(std::string_view text) {
  // Straight to the descriptor: nothing may wait in a buffer when a
  // command starts or the process ends.
  while (!text.empty()) {
    ssize_t count = ::write(STDOUT_FILENO, text.data(), text.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

void PosixDos::flush_keyboard() {
  if (isatty(STDIN_FILENO)) {
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
}

void PosixDos::read_key() {
  termios saved{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) {
    return;
  }
  // One key as it comes, unseen; Ctrl-C is a key like any other here.
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  // The wait for the key is the one step without a bound: a hangup or an
  // end asked of the run ends it, as before the run's end.
  sigset_t ends{}, kept{};
  sigemptyset(&ends);
  sigaddset(&ends, SIGHUP);
  sigaddset(&ends, SIGTERM);
  sigprocmask(SIG_BLOCK, &ends, &kept);
  while (end_requested == 0) {
    fd_set input;
    FD_ZERO(&input);
    FD_SET(STDIN_FILENO, &input);
    if (pselect(STDIN_FILENO + 1, &input, nullptr, nullptr, nullptr, &kept) >=
        0) {
      unsigned char key = 0;
      (void)!::read(STDIN_FILENO, &key, 1);
      break;
    }
    if (errno != EINTR) {
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &kept, nullptr);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

} // namespace nocarrier::host::posix
