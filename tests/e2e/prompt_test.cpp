// The key prompt after a failure of talwend: shown, and waited on, only when
// standard input and output are both a terminal.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace nocarrier::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char *const prompt = "\r\nHit any key to return to system";
const std::regex report_and_prompt(
    "\r\nFile not found in module TALWEND  at address "
    "[0-9A-F]{4}:[0-9A-F]{4}\r\n\r\nHit any key to return to system");
const std::regex report_alone("\r\nFile not found in module TALWEND  at "
                              "address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

enum class Redirected { Nothing, Input, Output };

// In the child of forkpty: runs talwend on the terminal, waits for it, and
// then hands what it left unread at the terminal to `unread`, so that the
// rest of a key is seen to be discarded. Ends with talwend's status.
[[noreturn]] void keep_talwend(const char *program, const char *directory,
                               Redirected redirected, int output, int unread) {
  // Standard error stays the terminal whatever is redirected.
  termios settings{};
  tcgetattr(STDERR_FILENO, &settings);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST); // bytes as written
  tcsetattr(STDERR_FILENO, TCSANOW, &settings);
  if (chdir(directory) != 0)
    _exit(126);
  if (redirected == Redirected::Input) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  if (redirected == Redirected::Output)
    dup2(output, STDOUT_FILENO);
  pid_t child = fork();
  if (child == 0) {
    char *argv[] = {const_cast<char *>(program), nullptr};
    execv(program, argv);
    _exit(127);
  }
  // The keeper outlives a signal or a hangup that ends talwend.
  signal(SIGTERM, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 2;
  tcsetattr(STDERR_FILENO, TCSANOW, &settings);
  char left[64];
  ssize_t count = read(STDERR_FILENO, left, sizeof left);
  if (count > 0 && write(unread, left, static_cast<std::size_t>(count)) < 0)
    _exit(125);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// talwend, without a marker to delete, on a terminal of its own.
class TerminalRun {
public:
  explicit TerminalRun(Redirected redirected) {
    int output_pipe[2];
    int unread_pipe[2];
    if (pipe2(output_pipe, O_CLOEXEC) != 0 ||
        pipe2(unread_pipe, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    std::string program = built_program("talwend");
    keeper_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (keeper_ == 0)
      keep_talwend(program.c_str(), bbs_.path().c_str(), redirected,
                   output_pipe[1], unread_pipe[1]);
    close(output_pipe[1]);
    close(unread_pipe[1]);
    output_ = output_pipe[0];
    unread_ = unread_pipe[0];
    if (keeper_ < 0)
      throw std::runtime_error("forkpty failed");
  }
  TerminalRun(const TerminalRun &) = delete;
  TerminalRun &operator=(const TerminalRun &) = delete;
  ~TerminalRun() {
    if (keeper_ > 0 && !ended_) {
      kill(-keeper_, SIGKILL); // the keeper leads the session of the run
      waitpid(keeper_, nullptr, 0);
    }
    for (int fd : {terminal_, output_, unread_})
      if (fd >= 0)
        close(fd);
  }

  // Reads from the terminal until what it showed holds `until`, or, with
  // none given, until it closes. False when the time is up first.
  bool read_terminal(std::string &shown, const std::string &until = "",
                     Clock::duration limit = 10s) const {
    return read_from(terminal_, shown, until, limit);
  }
  bool read_output(std::string &written) const {
    return read_from(output_, written, "", 10s);
  }
  bool read_unread(std::string &left) const {
    return read_from(unread_, left, "", 10s);
  }

  void press(const std::string &key) const {
    ASSERT_EQ(write(terminal_, key.data(), key.size()),
              static_cast<ssize_t>(key.size()));
  }

  // The signal to the run's process group, as a BBS ends its door.
  void signal_group(int number) const { kill(-keeper_, number); }
  // The far end of the terminal gone, as when a caller's line drops.
  void hang_up() {
    close(terminal_);
    terminal_ = -1;
  }

  [[nodiscard]] bool running() const {
    return waitpid(keeper_, nullptr, WNOHANG) == 0;
  }

  // The exit status, or -1 when it did not end in time.
  int wait_for_end(Clock::duration limit = 10s) {
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline;
         std::this_thread::sleep_for(10ms)) {
      int status = 0;
      if (waitpid(keeper_, &status, WNOHANG) == keeper_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

private:
  static bool read_from(int fd, std::string &text, const std::string &until,
                        Clock::duration limit) {
    auto deadline = Clock::now() + limit;
    while (until.empty() || text.find(until) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left <= 0ms)
        return false;
      pollfd ready{fd, POLLIN, 0};
      int count = poll(&ready, 1, static_cast<int>(left.count()));
      if (count < 0 && errno == EINTR)
        continue;
      if (count <= 0)
        return false;
      char chunk[256];
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got <= 0) // end of a pipe; EIO once a terminal has closed
        return until.empty();
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  TempDir bbs_;
  pid_t keeper_ = -1;
  int terminal_ = -1;
  int output_ = -1;
  int unread_ = -1;
  bool ended_ = false;
};

TEST(KeyPrompt, WaitsAtTheTerminalForOneKeyWithoutEcho) {
  // A plain key, and an arrow key whose further bytes are no key press.
  const std::pair<const char *, std::string> keys[] = {{"x", "x"},
                                                       {"up", "\x1b[A"}};
  for (const auto &[name, key] : keys) {
    SCOPED_TRACE(name);
    TerminalRun talwend(Redirected::Nothing);
    std::string shown;
    ASSERT_TRUE(talwend.read_terminal(shown, prompt)) << shown;
    EXPECT_TRUE(std::regex_match(shown, report_and_prompt)) << shown;

    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(talwend.running());
    talwend.press(key);
    std::string after;
    ASSERT_TRUE(talwend.read_terminal(after)) << after;
    EXPECT_EQ(talwend.wait_for_end(), 255);
    EXPECT_EQ(after, "\r\n");
    std::string left;
    EXPECT_TRUE(talwend.read_unread(left));
    EXPECT_EQ(left, "");
  }
}

// A hangup or SIGTERM sent to the run's group ends the wait for the key,
// and the run, of it; a terminal whose line drops ends the wait as a key.
TEST(KeyPrompt, HangupOrEndAskedEndsTheWait) {
  struct Case {
    const char *what;
    std::function<void(TerminalRun &)> end;
    int status;
  };
  const Case cases[] = {
      {"SIGHUP", [](TerminalRun &run) { run.signal_group(SIGHUP); },
       128 + SIGHUP},
      {"SIGTERM", [](TerminalRun &run) { run.signal_group(SIGTERM); },
       128 + SIGTERM},
      {"the line dropped", [](TerminalRun &run) { run.hang_up(); }, 255},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TerminalRun talwend(Redirected::Nothing);
    std::string shown;
    ASSERT_TRUE(talwend.read_terminal(shown, prompt)) << shown;
    std::this_thread::sleep_for(300ms); // past the pause, at the wait
    c.end(talwend);
    EXPECT_EQ(talwend.wait_for_end(), c.status);
  }
}

TEST(KeyPrompt, NoPromptWithStandardInputRedirected) {
  TerminalRun talwend(Redirected::Input);
  std::string shown;
  EXPECT_TRUE(talwend.read_terminal(shown, "", 5s)) << shown;
  EXPECT_EQ(talwend.wait_for_end(5s), 255);
  EXPECT_TRUE(std::regex_match(shown, report_alone)) << shown;
}

TEST(KeyPrompt, NoPromptWithStandardOutputRedirected) {
  TerminalRun talwend(Redirected::Output);
  std::string shown;
  EXPECT_TRUE(talwend.read_terminal(shown, "", 5s)) << shown;
  EXPECT_EQ(talwend.wait_for_end(5s), 255);
  EXPECT_EQ(shown, "");
  std::string written;
  EXPECT_TRUE(talwend.read_output(written));
  EXPECT_TRUE(std::regex_match(written, report_alone)) << written;
}

} // namespace
} // namespace nocarrier::testing
