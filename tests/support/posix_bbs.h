// A BBS node on this POSIX host as the end-to-end tests set it up: a
// working directory of its own, the built dos-command as COMSPEC, and
// beside it a bin directory first on PATH with a mail program that records
// the words of each call and a copy of the file it was to send.
#pragma once

#include "support/logon_scenarios.h"
#include "support/run_program.h"

#include <set>
#include <string>
#include <vector>

namespace nocarrier::testing {

class Bbs : public MailRecord {
public:
  explicit Bbs(const std::string &mail_program_tail = "");

  // slmail appends its words, each in brackets, as one line to "calls" and
  // copies the file named after -x, if there is one, to "mailed.<call>";
  // then it runs the given tail.
  void install_slmail(const std::string &tail) const;
  void use_mail_program(MailProgram program) const;
  void put_mail_program_on_path();
  void take_mail_program_off_path();

  // Puts an environment entry ("NAME=value", or "NAME" to remove it) in
  // place of the one of the same name.
  void set(const std::string &entry);

  // A file that talwick creates gets its name in lower case.
  static std::string new_file_name(const std::string &name) { return name; }

  // The directory the programs run in, and a file of it.
  [[nodiscard]] const std::string &directory() const { return directory_; }
  [[nodiscard]] std::string path(const std::string &name) const {
    return directory_ + "/" + name;
  }
  void write(const std::string &name, const std::string &bytes) const {
    write_file(path(name), bytes);
  }
  [[nodiscard]] std::string read(const std::string &name) const {
    return read_file(path(name));
  }
  [[nodiscard]] bool has(const std::string &name) const {
    return file_exists(path(name));
  }
  [[nodiscard]] std::set<std::string> files() const;
  // Read-only is the owner's write bit clear; a sysop gives it back with
  // chmod u+w.
  void make_read_only(const std::string &name) const;
  void make_writable(const std::string &name) const;

  // The usual set-up: configuration for DOOR.SYS in the working directory.
  void caller(const std::string &door_sys_text) const;

  [[nodiscard]] std::vector<std::string> environment() const {
    return environment_with(settings_);
  }
  RunResult run_program(const std::string &name,
                        const std::vector<std::string> &arguments = {}) const;
  static inline const std::string newline = "\n";
  RunResult talwick() const { return run_program("talwick"); }
  RunResult talwend() const { return run_program("talwend"); }
  // talwick with these entries in its environment besides those set.
  RunResult talwick_with(const std::vector<std::string> &settings) const;
  // What dos-command says of a program it cannot find.
  static inline const char *const program_not_found =
      "Bad command or file name\r\n";

protected:
  TempDir bbs_;
  std::string directory_ = bbs_.path();
  // The words that each program is started through; none: directly.
  std::vector<std::string> launcher_;
  // Each program's standard output a pipe whose reader has gone.
  bool output_reader_gone_ = false;

private:
  RunResult run_with(const std::vector<std::string> &settings,
                     const std::string &name,
                     const std::vector<std::string> &arguments) const;
  std::vector<std::string> settings_;
};

} // namespace nocarrier::testing
