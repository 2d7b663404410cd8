// Starting programs: a service of its own beside the DOS services. Only the
// programs that start commands link it; the others hold no way to start a
// process at all.
#pragma once

#include "host/dos.h"

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace nocarrier::host {

// How a started command ended: by itself, with its exit status, or at its
// time bound, when this program ended it and all it had started.
struct CommandEnding {
  bool ended_at_bound = false;
  int exit_status = 0; // when it ended by itself (POSIX: 128 + a signal)
};

class Programs {
public:
  Programs() = default;
  Programs(const Programs &) = delete;
  Programs &operator=(const Programs &) = delete;
  virtual ~Programs() = default;

  // 4Bh 00h: starts the program with a copy of the environment and the
  // command tail (count byte, text, CR) and waits for it to end, at most
  // for the wait given: then it ends the program and everything the
  // program started. The program inherits the handles, each at its DOS
  // position, Ctrl-C checking, and the terminal for the time it runs.
  virtual Outcome<CommandEnding> execute(std::string_view program,
                                         std::string_view command_tail,
                                         std::chrono::seconds wait) = 0;
  // What execute would find before it starts anything: the program is
  // there, and is a file that may be started.
  virtual Status check_program(std::string_view program) = 0;
  // No DOS service: what the command interpreter of this host starts for
  // a command word. A name with a directory is taken as it stands; any
  // other is looked for along PATH (on POSIX an empty entry, and with no
  // PATH at all /bin and /usr/bin; on Windows the working directory first,
  // and each extension of PATHEXT): the first that this run's user may
  // start. The value is its host path; file not found for none, access
  // denied where a file of the name is there that may not be started,
  // with the path of the first such file.
  virtual Outcome<std::string> find_program(std::string_view name) = 0;
  // No DOS service: for the command interpreter of POSIX hosts
  // (dos-command) alone, which starts so the programs that are not among
  // its own commands: starts a program found as find_program finds it with
  // these arguments and waits for it; the value is its exit status. Windows
  // has an interpreter of its own, and gives invalid function.
  virtual Outcome<int>
  run_for_interpreter(std::string_view name,
                      std::span<const std::string> arguments) = 0;
};

// The program start of the host this program runs on, on the DOS services
// of system_dos().
Programs &system_programs();

} // namespace nocarrier::host
