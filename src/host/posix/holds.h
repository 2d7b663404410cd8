// Many nodes on one POSIX host: what a run holds against the other runs.
// Holds are flock locks on descriptors of their own, which started commands
// do not inherit and which no close of another descriptor of the same file
// lets go; the kernel drops them when the process ends, however it ends.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace nocarrier::host::posix {

class Holds {
public:
  Holds() = default;
  Holds(const Holds &) = delete;
  Holds &operator=(const Holds &) = delete;
  ~Holds();

  // Before a file is opened for writing or created: its directory, until
  // the run ends, so that one run at a time writes in a directory; and the
  // file, when it exists, until it has been read back, so that what a run
  // writes and then reads (an append and the count after it) is one step
  // that no other run comes between, whatever names the file has. False
  // when another run kept one of them for longer than the wait, or kept it
  // so once before in this run.
  bool hold_for_writing(const std::string &directory, const std::string &path);
  // The same, but the file is held until the run ends, whatever reads it.
  bool hold_until_end(const std::string &directory, const std::string &path);
  // A directory alone, until the run ends: that of the file a link leads to.
  bool hold_directory(const std::string &directory);

  // After a handle that read a file is closed: the file is no longer held.
  void release_after_reading(dev_t device, ino_t inode);
  [[nodiscard]] bool holds_files() const { return !files_.empty(); }
  [[nodiscard]] bool holds_file(dev_t device, ino_t inode) const {
    return files_.contains({device, inode});
  }

  // The files and directories that could not be held since the last call
  // because their file system takes no locks: the first met on each file
  // system, once in a run.
  std::vector<std::string> take_unlocked();

private:
  using Identity = std::pair<dev_t, ino_t>;
  struct Held {
    int fd;
    std::string path; // the name it was held by
  };
  enum class Outcome : std::uint8_t { Now, Already, Absent, Refused };
  Outcome hold(const std::string &path, bool directory,
               std::map<Identity, Held> &held, Identity *identity = nullptr);
  // Lets go of each file held that is gone (deleted, or renamed away from
  // the name it was held by), so that a run that writes and deletes many
  // files keeps no descriptor for each.
  void release_gone_files();
  void release(std::map<Identity, Held>::iterator held);
  std::chrono::seconds wait();

  std::map<Identity, Held> directories_;
  std::map<Identity, Held> files_;
  std::set<Identity> kept_; // of files_, those held until the end
  std::set<Identity> given_up_;
  std::set<dev_t> unlocked_;              // file systems named already
  std::vector<std::string> new_unlocked_; // not yet taken
  std::optional<std::chrono::seconds> wait_;
};

} // namespace nocarrier::host::posix
