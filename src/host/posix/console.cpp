// The environment, Ctrl-C and the console on the POSIX host.
#include "host/posix/dos.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

extern char **environ;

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
  unsigned char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

} // namespace nocarrier::host::posix
