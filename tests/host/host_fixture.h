// What the host tests share: a scratch directory that is the working
// directory and drive D: while a test runs, and small file helpers.
#pragma once

#include "host/posix/dos.h"
#include "host/posix/programs.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nocarrier::host {

// DOS codes in failure messages as DOS writes them.
inline void PrintTo(DosError error, std::ostream *out) {
  *out << std::hex << std::uppercase << static_cast<unsigned>(error) << "h";
}

} // namespace nocarrier::host

namespace nocarrier::host::testing {

using nocarrier::testing::file_exists;
using nocarrier::testing::make_read_only;
using nocarrier::testing::read_file;
using nocarrier::testing::SmallDisk;
using nocarrier::testing::write_file;
using nocarrier::testing::write_script;

// A time bound for commands that no command of these tests comes near.
inline constexpr std::chrono::seconds long_wait{60};

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// Sets or removes an environment variable, and puts it back afterwards.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char *name, std::optional<std::string> value)
      : name_(name) {
    if (const char *old = std::getenv(name)) {
      old_ = old;
    }
    set(value);
  }
  ~ScopedEnvironment() { set(old_); }
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
  void set(const std::optional<std::string> &value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char *name_;
  std::optional<std::string> old_;
};

// A fresh directory under /tmp in its canonical form, made the working
// directory and drive D: (C: stays the host's root) for each test.
class HostTest : public ::testing::Test {
protected:
  HostTest() {
    char pattern[] = "/tmp/nocarrier-host-XXXXXX";
    char *made = mkdtemp(pattern);
    if (made == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    char real[PATH_MAX];
    root_ = realpath(made, real);
    char old[PATH_MAX];
    old_cwd_ = getcwd(old, sizeof old);
    enter("");
  }
  ~HostTest() override {
    if (chdir(old_cwd_.c_str()) != 0) {
      ADD_FAILURE() << "cannot return to " << old_cwd_;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // A path in the scratch directory.
  [[nodiscard]] std::string at(const std::string &relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
  }

  void make_directories(const std::string &relative) const {
    std::filesystem::create_directories(at(relative));
  }

  void enter(const std::string &relative) const {
    if (chdir(at(relative).c_str()) != 0) {
      throw std::runtime_error("chdir failed: " + at(relative));
    }
  }

  // A host made now, with this drive map ("%T" stands for the scratch
  // directory); std::nullopt leaves NOCARRIER_DRIVES unset.
  posix::PosixDos &host_with(std::optional<std::string> drives = "C=/;D=%T") {
    if (drives) {
      for (std::size_t at = drives->find("%T"); at != std::string::npos;
           at = drives->find("%T")) {
        drives->replace(at, 2, root_);
      }
    }
    ScopedEnvironment setting("NOCARRIER_DRIVES", drives);
    programs_.reset();
    dos_ = std::make_unique<posix::PosixDos>();
    programs_ = std::make_unique<posix::PosixPrograms>(*dos_);
    return *dos_;
  }

  // The program start on the host that host_with made last.
  posix::PosixPrograms &programs() { return *programs_; }

  // The whole content of a file as the host reads it through a handle.
  static Outcome<std::string> read_through(Dos &dos, std::string_view path) {
    Outcome<std::string> result;
    Outcome<Handle> handle = dos.open(path, Access::Read);
    if (!handle.ok()) {
      static_cast<Status &>(result) = handle;
      return result;
    }
    std::uint8_t buffer[64];
    for (;;) {
      Outcome<std::size_t> got = dos.read(handle.value, buffer);
      if (!got.ok() || got.value == 0) {
        break;
      }
      result.value.append(reinterpret_cast<char *>(buffer), got.value);
    }
    dos.close(handle.value);
    return result;
  }

private:
  std::string root_;
  std::string old_cwd_;
  std::unique_ptr<posix::PosixDos> dos_;
  std::unique_ptr<posix::PosixPrograms> programs_;
};

} // namespace nocarrier::host::testing
