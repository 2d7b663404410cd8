#include "host/posix/holds.h"

#include "host/common/wait_settings.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace nocarrier::host::posix {

namespace {

enum class Lock : std::uint8_t { Taken, Refused, Unsupported };

volatile std::sig_atomic_t wait_over = 0;

void end_wait(int) {
  wait_over = 1;
}

// Waits for the lock in the kernel's queue, with the other waiters, until a
// timer ends the wait. The timer goes on striking every few milliseconds
// after the bound, so that a signal that came just before the wait began
// cannot leave it waiting for good. The signal's handling, its mask and the
// timer are put back afterwards.
bool lock_in_turn(int fd, std::chrono::seconds bound) {
  struct sigaction timer_signal {};
  struct sigaction saved_handling {};
  timer_signal.sa_handler = end_wait;
  sigemptyset(&timer_signal.sa_mask);
  timer_signal.sa_flags = 0; // no restart: the signal ends the wait
  sigaction(SIGALRM, &timer_signal, &saved_handling);
  sigset_t alarm_only;
  sigset_t saved_mask;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm_only, &saved_mask);
  itimerval timer{};
  itimerval saved_timer{};
  timer.it_value.tv_sec = static_cast<time_t>(bound.count());
  timer.it_interval.tv_usec = 5000;
  wait_over = 0;
  setitimer(ITIMER_REAL, &timer, &saved_timer);
  int result = 0;
  while ((result = flock(fd, LOCK_EX)) != 0 && errno == EINTR && !wait_over) {
  }
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  sigaction(SIGALRM, &saved_handling, nullptr);
  setitimer(ITIMER_REAL, &saved_timer, nullptr);
  return result == 0;
}

// Takes the lock at once where it is free, else in turn within the bound.
Lock lock_within(int fd, std::chrono::seconds bound) {
  int result = 0;
  do
    result = flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result == 0)
    return Lock::Taken;
  if (errno != EWOULDBLOCK)
    return Lock::Unsupported; // a file system without locks (ENOLCK)
  if (bound.count() == 0)
    return Lock::Refused;
  return lock_in_turn(fd, bound) ? Lock::Taken : Lock::Refused;
}

} // namespace

Holds::~Holds() {
  for (auto *held : {&directories_, &files_})
    for (auto &[identity, hold] : *held)
      ::close(hold.fd);
}

bool Holds::hold_for_writing(const std::string &directory,
                             const std::string &path) {
  return hold_directory(directory) &&
         hold(path, false, files_) != Outcome::Refused;
}

bool Holds::hold_until_end(const std::string &directory,
                           const std::string &path) {
  Identity identity{};
  if (!hold_directory(directory))
    return false;
  Outcome file = hold(path, false, files_, &identity);
  if (file == Outcome::Now || file == Outcome::Already)
    kept_.insert(identity);
  return file != Outcome::Refused;
}

bool Holds::hold_directory(const std::string &directory) {
  return hold(directory, true, directories_) != Outcome::Refused;
}

void Holds::release_after_reading(dev_t device, ino_t inode) {
  auto held = files_.find({device, inode});
  if (held != files_.end() && !kept_.contains(held->first))
    release(held);
}

std::vector<std::string> Holds::take_unlocked() {
  return std::exchange(new_unlocked_, {});
}

void Holds::release_gone_files() {
  for (auto held = files_.begin(); held != files_.end();) {
    struct stat info {};
    struct stat named {};
    bool gone = fstat(held->second.fd, &info) != 0 || info.st_nlink == 0 ||
                stat(held->second.path.c_str(), &named) != 0 ||
                named.st_dev != info.st_dev || named.st_ino != info.st_ino;
    auto next = std::next(held);
    if (gone)
      release(held);
    held = next;
  }
}

void Holds::release(std::map<Identity, Held>::iterator held) {
  ::close(held->second.fd);
  kept_.erase(held->first);
  files_.erase(held);
}

std::chrono::seconds Holds::wait() {
  if (!wait_)
    wait_ = hold_wait_from(std::getenv("NOCARRIER_HOLD_WAIT"));
  return *wait_;
}

Holds::Outcome Holds::hold(const std::string &path, bool directory,
                           std::map<Identity, Held> &held, Identity *found) {
  if (!directory)
    release_gone_files();
  int flags = directory ? O_RDONLY | O_DIRECTORY | O_CLOEXEC
                        : O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (;;) {
    int fd = -1;
    do
      fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    struct stat info {};
    if (fd < 0)
      return Outcome::Absent; // nothing to hold: the open that follows tells
    if (fstat(fd, &info) != 0 || (!directory && !S_ISREG(info.st_mode))) {
      ::close(fd);
      return Outcome::Absent;
    }
    Identity identity{info.st_dev, info.st_ino};
    if (found != nullptr)
      *found = identity;
    if (held.contains(identity) || given_up_.contains(identity)) {
      ::close(fd);
      return held.contains(identity) ? Outcome::Already : Outcome::Refused;
    }
    Lock lock = lock_within(fd, wait());
    if (lock == Lock::Refused) {
      ::close(fd);
      given_up_.insert(identity);
      return Outcome::Refused;
    }
    if (lock == Lock::Unsupported) {
      // Nobody can hold it, this run nor another: the run goes on, and the
      // sysop is told, once for each file system.
      ::close(fd);
      if (unlocked_.insert(info.st_dev).second)
        new_unlocked_.push_back(path);
      return Outcome::Absent;
    }
    // A file written beside and renamed over this one while the run waited
    // is the one to hold now.
    struct stat now {};
    if (stat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev &&
        now.st_ino == info.st_ino) {
      held.emplace(identity, Held{fd, path});
      return Outcome::Now;
    }
    ::close(fd);
  }
}

} // namespace nocarrier::host::posix
