// The system log on the POSIX host: a datagram to the local log socket, or
// a line on a connection where the socket is a stream one, in the form the
// C library's syslog() sends there.
#include "host/posix/dos.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#ifndef _PATH_LOG
#define _PATH_LOG "/dev/log"
#endif

namespace nocarrier::host::posix {

namespace {

// <PRI>Mmm dd hh:mm:ss TAG[PID]: TEXT, with the time in local time and the
// month in English, whatever the locale.
std::string datagram(std::string_view program, std::string_view text) {
  static constexpr std::array<const char *, 12> months = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun",
      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char head[64];
  // Facility user, severity error: every line tells of a failure.
  std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d ",
                LOG_USER | LOG_ERR,
                months.at(static_cast<std::size_t>(local.tm_mon) % 12),
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = head;
  line += program;
  line += '[' + std::to_string(getpid()) + "]: ";
  line += text;
  return line;
}

// A logger may listen on a stream socket in place of a datagram one: the
// datagram socket FD gives way to a connection there, which the later
// lines of the run take too. A listener that takes no more connections
// loses the line, as a full datagram socket does.
bool connect_log_stream(int &fd, const sockaddr_un &address) {
  ::close(fd);
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address),
                           sizeof address) == 0)
    return true;
  if (fd >= 0)
    ::close(fd);
  fd = -1;
  return false;
}

} // namespace

// The socket the lines go out through, made when the host is, so that a
// run whose every descriptor is taken by the time it fails still logs its
// report; -1 where the log is off or no socket could be had.
int PosixDos::open_log_socket() {
  if (system_log_off()) {
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  return fd;
}

PosixDos::~PosixDos() {
  if (log_socket_ >= 0) {
    ::close(log_socket_);
  }
}

// A socket that is missing, refuses or is full loses the line without a
// word: the log must never hold up or fail the run it tells of.
void PosixDos::system_log(std::string_view program, std::string_view text) {
  if (system_log_off()) {
    return;
  }
  if (log_socket_ < 0) {
    log_socket_ = open_log_socket();
  }
  const char *path = std::getenv("NOCARRIER_LOG_SOCKET");
  if (path == nullptr || *path == '\0') {
    path = _PATH_LOG;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    return;
  }
  std::memcpy(address.sun_path, path, std::strlen(path));
  if (log_socket_ < 0) {
    return;
  }
  std::string line = datagram(program, text);
  if (!log_stream_) {
    if (::sendto(log_socket_, line.data(), line.size(), 0,
                 reinterpret_cast<const sockaddr *>(&address),
                 sizeof address) >= 0 ||
        errno != EPROTOTYPE || !connect_log_stream(log_socket_, address)) {
      return;
    }
    log_stream_ = true;
  }
  // On a stream, a NUL ends each line, as syslog() sends them.
  line.push_back('\0');
  ::send(log_socket_, line.data(), line.size(), MSG_NOSIGNAL);
}

} // namespace nocarrier::host::posix
