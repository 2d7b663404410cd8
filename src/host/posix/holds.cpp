#include "host/posix/holds.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nocarrier::host::posix {

namespace {

// Takes the lock, waiting for it at most hold_wait. The pause between tries
// grows to a few milliseconds: a ledger is held for an append and a count,
// which take about that long.
bool lock_within_wait(int fd) {
  using namespace std::chrono;
  auto deadline = steady_clock::now() + hold_wait;
  auto pause = microseconds(200);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    if (errno != EWOULDBLOCK)
      return true; // a file system without locks: nobody can hold it either
    if (steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, microseconds(5000));
  }
  return true;
}

} // namespace

Holds::~Holds() {
  for (auto *held : {&directories_, &files_})
    for (auto &[identity, fd] : *held)
      ::close(fd);
}

bool Holds::hold_for_writing(const std::string &directory,
                             const std::string &path) {
  return hold(directory, true, directories_) != Held::Refused &&
         hold(path, false, files_) != Held::Refused;
}

bool Holds::hold_until_end(const std::string &directory,
                           const std::string &path) {
  Identity identity{};
  if (hold(directory, true, directories_) == Held::Refused)
    return false;
  Held file = hold(path, false, files_, &identity);
  if (file == Held::Now || file == Held::Already)
    kept_.insert(identity);
  return file != Held::Refused;
}

void Holds::release_after_reading(dev_t device, ino_t inode) {
  auto held = files_.find({device, inode});
  if (held != files_.end() && !kept_.contains(held->first)) {
    ::close(held->second);
    files_.erase(held);
  }
}

Holds::Held Holds::hold(const std::string &path, bool directory,
                        std::map<Identity, int> &held, Identity *found) {
  int flags = directory ? O_RDONLY | O_DIRECTORY | O_CLOEXEC
                        : O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (;;) {
    int fd;
    do
      fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    struct stat info {};
    if (fd < 0)
      return Held::Absent; // nothing to hold: the open that follows tells why
    if (fstat(fd, &info) != 0 || (!directory && !S_ISREG(info.st_mode))) {
      ::close(fd);
      return Held::Absent;
    }
    Identity identity{info.st_dev, info.st_ino};
    if (found != nullptr)
      *found = identity;
    if (held.contains(identity) || given_up_.contains(identity)) {
      ::close(fd);
      return held.contains(identity) ? Held::Already : Held::Refused;
    }
    if (!lock_within_wait(fd)) {
      ::close(fd);
      given_up_.insert(identity);
      return Held::Refused;
    }
    // A file written beside and renamed over this one while the run waited
    // is the one to hold now.
    struct stat now {};
    if (stat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev &&
        now.st_ino == info.st_ino) {
      held.emplace(identity, fd);
      return Held::Now;
    }
    ::close(fd);
  }
}

} // namespace nocarrier::host::posix
