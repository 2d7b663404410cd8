// What the handles open for reading only hold of their regular files beyond
// the DOS position. DOS reads a text file 512 bytes at a time; the host
// reads ahead 64 KiB in one call, as the disk buffers of DOS would. The
// bytes are the host's alone: before anything else can see a file or a
// position, they are dropped and the OS position is put back where DOS has
// it. The steps below say when, and nothing else does.
#pragma once

#include "host/dos.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace nocarrier::host::posix {

class ReadAhead {
public:
  // A descriptor of this number has just been opened: what was held for one
  // closed behind the host's back is forgotten, and one open for reading
  // only is read ahead from now on.
  void opened(Handle handle, Access access);

  // How many bytes it put in buffer, from those held, which are read on in
  // one call where they run short; std::nullopt for a handle that is not
  // read ahead, which the caller reads itself. A read too large to hold, or
  // one the OS refuses (perhaps for bytes beyond those asked for), ends the
  // reading ahead on its handle for good: from then on it reads what DOS
  // asks and no more, so that an error comes at the call and as the outcome
  // it would without reading ahead.
  std::optional<std::size_t> read(Handle handle,
                                  std::span<std::uint8_t> buffer);

  // The bytes of every handle before a write or a create on any handle (the
  // bytes may land where a handle has read ahead, or the file be emptied),
  // and before a program is started (it inherits the handles and must find
  // each at the DOS position, and what it writes must be read).
  void before_write() { put_back_all(); }
  void before_create() { put_back_all(); }
  void before_program_start() { put_back_all(); }
  // A handle's own bytes before a seek on it (a refused move leaves the
  // position where DOS has it) and before its close, after which the
  // handle is forgotten.
  void before_seek(Handle handle);
  void before_close(Handle handle);

private:
  // bytes[next, end) are held; the OS position stands at end.
  struct Held {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t next = 0;
    std::size_t end = 0;
  };

  // Reads on behind the bytes held; false when the OS refuses.
  static bool read_on(Handle handle, Held &held);
  // Puts the OS position back where DOS has it and forgets the bytes.
  static void put_back(Handle handle, Held &held);
  void put_back_all();

  std::map<Handle, Held> held_;
};

} // namespace nocarrier::host::posix
