// Helpers for tests that work on real files and run the built programs.
#pragma once

#include <string>
#include <vector>

namespace nocarrier::testing {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  [[nodiscard]] const std::string &path() const { return path_; }
  [[nodiscard]] std::string operator/(const std::string &name) const {
    return path_ + "/" + name;
  }

private:
  std::string path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
void make_read_only(const std::string &path);
// A #!/bin/sh script with this body, executable by its owner.
void write_script(const std::string &path, const std::string &body);

// A small tmpfs mounted at a new directory for the length of a test, for a
// disk that fills up or cannot be written; mounting needs root.
class SmallDisk {
public:
  SmallDisk(const std::string &where, const std::string &options,
            unsigned long flags = 0);
  ~SmallDisk();
  SmallDisk(const SmallDisk &) = delete;
  SmallDisk &operator=(const SmallDisk &) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string &why() const { return why_; }

private:
  std::string where_;
  bool mounted_ = false;
  std::string why_;
};

// The path of a program built into the build tree's bin directory, and of a
// file in the source tree.
std::string built_program(const std::string &name);
std::string source_file(const std::string &relative);

// How a program is started: the words of its command line, its directory,
// environment and standard input.
struct Invocation {
  std::string program;
  std::vector<std::string> arguments;
  std::string directory = ".";
  // The whole environment of the program ("NAME=value").
  std::vector<std::string> environment;
  // Standard input; /dev/null when empty.
  std::string input;
  // Standard output a pipe whose reader has gone, as a BBS that has hung up
  // leaves it; nothing of it is read then.
  bool output_reader_gone = false;
};

struct RunResult {
  int status = -1; // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs the program directly (no shell) and waits for it, with the signals
// at their default and no descriptor but standard input, output and error,
// as a BBS starts it, whatever this process ignores or has open.
RunResult run(const Invocation &invocation);

// The processes of the process group that still run, as /proc shows them
// (Linux), after giving those that are ending up to five seconds; a zombie
// has ended.
std::vector<int> processes_left_in_group(int group);

// This process's environment with the given entries put in place of those
// of the same name (an entry "NAME" alone removes NAME).
std::vector<std::string>
environment_with(const std::vector<std::string> &entries);

// The environment entries that put a program started with them on a file
// system without locks: every flock fails with ENOLCK. Only a program that
// the dynamic loader starts takes them in (links_dynamically).
std::vector<std::string> without_locks();
bool links_dynamically(const std::string &program);

} // namespace nocarrier::testing
