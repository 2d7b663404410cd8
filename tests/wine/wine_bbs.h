// A BBS directory for the Windows programs under Wine: the working
// directory of talwick.exe or talwend.exe, and beside it a bin directory on
// the Windows search path with the recording slmail.exe. Wine's own cmd.exe
// is the command interpreter.
#pragma once

#include "support/logon_scenarios.h"

#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nocarrier::testing {

// The path Wine gives a host path: drive Z: is the host's root.
std::string windows_path(const std::string &host_path);
// A program in the Windows build's bin directory.
std::string windows_program(const std::string &name);

// Runs a program of the Windows build under Wine in the directory, with
// these entries in its environment as for environment_with.
RunResult run_under_wine(const std::string &directory,
                         std::vector<std::string> words,
                         std::vector<std::string> settings);

// A program of the Windows build started under Wine, its standard input
// and output on pipes; pid is -1 when it could not be started.
struct Started {
  pid_t pid = -1;
  int input = -1;  // written to by the test
  int output = -1; // read by the test
};

Started start_under_wine(const std::string &directory,
                         std::vector<std::string> words,
                         std::vector<std::string> settings);

class WineBbs : public MailRecord {
public:
  WineBbs();

  // An environment entry ("NAME=value", or "NAME" to remove it) for the
  // programs, in place of the one of the same name.
  void set(const std::string &entry);
  // The recording slmail.exe as told by RECORDER_THEN and RECORDER_EXIT.
  void use_mail_program(MailProgram program);
  void put_mail_program_on_path();
  void take_mail_program_off_path();

  // A file that talwick creates gets the upper-case name DOS gives it.
  static std::string new_file_name(const std::string &name);

  // The entry of the BBS directory whose name is this one in any case, as
  // a DOS program would find it; else the name as given.
  [[nodiscard]] std::string path(const std::string &name) const;
  void write(const std::string &name, const std::string &bytes) const;
  [[nodiscard]] std::string read(const std::string &name) const;
  [[nodiscard]] bool has(const std::string &name) const;
  // The names as stored.
  [[nodiscard]] std::set<std::string> files() const;
  // The read-only attribute, given through setattr.exe and taken away with
  // attrib -r, as a sysop does it.
  void make_read_only(const std::string &name) const;
  void make_writable(const std::string &name) const;

  // The usual set-up: configuration for DOOR.SYS in the working directory.
  void caller(const std::string &door_sys_text) const;

  // Runs the program of the Windows build in the BBS directory; with
  // settings, through with.exe, which changes the Windows environment.
  [[nodiscard]] RunResult
  run(const std::string &program,
      const std::vector<std::string> &windows_settings = {}) const;
  // The program ("talwick") with these arguments, directly.
  [[nodiscard]] RunResult
  run_program(const std::string &program,
              const std::vector<std::string> &arguments = {}) const;
  static inline const std::string newline = "\r\n";
  // What cmd.exe says of a program it cannot find is Wine's own affair.
  static inline const char *const program_not_found = nullptr;
  [[nodiscard]] RunResult
  talwick_with(const std::vector<std::string> &windows_settings) const {
    return run("talwick.exe", windows_settings);
  }
  // The same, without waiting for its end.
  [[nodiscard]] Started start(const std::string &program) const;
  [[nodiscard]] RunResult talwick() const { return run("talwick.exe"); }
  [[nodiscard]] RunResult talwend() const { return run("talwend.exe"); }
  // nocarrier.exe with these arguments, in the BBS directory; with
  // settings, through with.exe, which changes the Windows environment.
  [[nodiscard]] RunResult
  nocarrier(const std::vector<std::string> &arguments,
            const std::vector<std::string> &windows_settings = {}) const;

  // Gives the file the attribute (+h, +s, +r) through setattr.exe; false
  // when the file system cannot keep it.
  [[nodiscard]] bool set_attribute(const std::string &name,
                                   const std::string &attribute) const;

private:
  [[nodiscard]] std::vector<std::string> settings() const;
  TempDir bbs_;
  std::map<std::string, std::string> settings_;
};

// A file of the BBS directory held open without sharing by hold.exe, or
// held as a run that has written it holds it by keep.exe, for as long as
// this lives.
class HeldFile {
public:
  HeldFile(const WineBbs &bbs, const std::string &name,
           const std::string &holder = "hold.exe");
  ~HeldFile();
  HeldFile(const HeldFile &) = delete;
  HeldFile &operator=(const HeldFile &) = delete;
  [[nodiscard]] bool held() const { return held_; }

private:
  int pid_ = -1;
  int input_ = -1;
  bool held_ = false;
};

} // namespace nocarrier::testing
