// Many nodes on one Windows machine: what a run holds against the other
// runs. A directory is held through a mutex named after its identity, a
// file through a lock on a byte far beyond any data, taken on a handle of
// its own; started commands inherit neither, and Windows lets both go when
// the process ends, however it ends.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace nocarrier::host::win32 {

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
  bool hold_for_writing(const std::wstring &directory,
                        const std::wstring &path);
  // The same, but the file is held until the run ends, whatever reads it.
  bool hold_until_end(const std::wstring &directory, const std::wstring &path);

  // After a handle that read the file is closed; before the file is
  // deleted (a handle of a deleted file would keep its name in place), also
  // a file held until the end.
  void release_after_reading(HANDLE file);
  void release_before_deleting(const std::wstring &path);
  [[nodiscard]] bool holds_files() const { return !files_.empty(); }

  // The files that could not be held since the last call because their
  // file system takes no locks: the first met on each volume, once in a
  // run.
  std::vector<std::wstring> take_unlocked();

private:
  using Identity = std::tuple<DWORD, DWORD, DWORD>;
  struct Held {
    HANDLE file;
    std::wstring path; // the name it was held by
  };
  bool hold_directory(const std::wstring &directory);
  bool hold_file(const std::wstring &path, bool until_end);
  // Lets go of each file held that is gone (deleted, or renamed away from
  // the name it was held by), so that a run that writes and deletes many
  // files keeps no handle for each.
  void release_gone_files();
  void release(const Identity &identity);
  DWORD wait();

  std::map<Identity, HANDLE> directories_; // the mutex of each
  std::map<Identity, Held> files_;         // the locked handle of each
  std::set<Identity> kept_; // of files_, those held until the end
  std::set<Identity> given_up_;
  std::set<DWORD> unlocked_volumes_;       // named already
  std::vector<std::wstring> new_unlocked_; // not yet taken
  std::optional<DWORD> wait_;
};

} // namespace nocarrier::host::win32
