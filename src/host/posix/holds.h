// Many nodes on one POSIX host: what a run holds against the other runs.
// Holds are flock locks on descriptors of their own, which started commands
// do not inherit and which no close of another descriptor of the same file
// lets go; the kernel drops them when the process ends, however it ends.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>

namespace nocarrier::host::posix {

// How long a run waits for another run to let go before it gives up.
inline constexpr std::chrono::seconds hold_wait{10};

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
  // when another run kept one of them for longer than hold_wait, or kept it
  // so once before in this run.
  bool hold_for_writing(const std::string &directory, const std::string &path);
  // The same, but the file is held until the run ends, whatever reads it.
  bool hold_until_end(const std::string &directory, const std::string &path);

  // After a handle that read a file is closed: the file is no longer held.
  void release_after_reading(dev_t device, ino_t inode);
  [[nodiscard]] bool holds_files() const { return !files_.empty(); }

private:
  using Identity = std::pair<dev_t, ino_t>;
  enum class Held : std::uint8_t { Now, Already, Absent, Refused };
  Held hold(const std::string &path, bool directory,
            std::map<Identity, int> &held, Identity *identity = nullptr);

  std::map<Identity, int> directories_; // descriptor of each
  std::map<Identity, int> files_;
  std::set<Identity> kept_; // of files_, those held until the end
  std::set<Identity> given_up_;
};

} // namespace nocarrier::host::posix
