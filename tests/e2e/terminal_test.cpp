// talwick on the caller's terminal, as a BBS runs a door: a command it
// starts has the terminal for its run, as under a shell, and talwick has it
// back afterwards.
#include "support/logon_scenarios.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nocarrier::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads what the terminal shows until it holds the text; false when ten
// seconds pass first or the terminal closes.
bool read_until(int terminal, std::string &shown, const std::string &text) {
  auto deadline = Clock::now() + 10s;
  while (shown.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    pollfd ready{terminal, POLLIN, 0};
    if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
      return false;
    char chunk[256];
    ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got <= 0)
      return false;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// Whether the terminal comes to read keys one by one, as the key prompt
// has it before it reads (and after it has flushed what came before),
// within ten seconds.
bool reads_a_key(int terminal) {
  for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;
       std::this_thread::sleep_for(1ms)) {
    termios settings{};
    if (tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ICANON) == 0)
      return true;
  }
  return false;
}

// The exit status, or -1 when the run does not end within ten seconds;
// then it is killed.
int wait_for_end(pid_t run) {
  for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;
       std::this_thread::sleep_for(10ms)) {
    int status = 0;
    if (waitpid(run, &status, WNOHANG) == run)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  kill(-run, SIGKILL); // it leads the session of the terminal
  waitpid(run, nullptr, 0);
  return -1;
}

// talwick started as the BBS starts a door on the caller's terminal, in
// the BBS directory, with the mail program in tools and the bound given.
class TerminalLogon {
public:
  TerminalLogon(const std::string &mail_program, const std::string &wait) {
    write_script(tools_ / "slmail", mail_program);
    write_file(bbs_ / "qevcfg.bbs", config(""));
    write_file(bbs_ / "DOOR.SYS", door_sys("B"));
    write_file(bbs_ / "dropcr.chk", "A\r\n");
    std::string program = built_program("talwick");
    std::vector<std::string> environment = environment_with(
        {"COMSPEC=" + built_program("dos-command"),
         "PATH=" + tools_.path() + ":" + std::getenv("PATH"),
         "NOCARRIER_COMMAND_WAIT=" + wait, "NOCARRIER_DRIVES"});
    std::vector<char *> envp;
    for (std::string &entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    run_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (run_ == 0) {
      char *argv[] = {program.data(), nullptr};
      if (chdir(bbs_.path().c_str()) == 0)
        execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
  }
  TerminalLogon(const TerminalLogon &) = delete;
  TerminalLogon &operator=(const TerminalLogon &) = delete;
  ~TerminalLogon() {
    if (terminal_ >= 0)
      close(terminal_);
  }

  [[nodiscard]] bool started() const { return run_ > 0; }
  [[nodiscard]] int terminal() const { return terminal_; }
  [[nodiscard]] int wait_for_end() const {
    return nocarrier::testing::wait_for_end(run_);
  }
  [[nodiscard]] std::string tool(const std::string &name) const {
    return read_file(tools_ / name);
  }
  [[nodiscard]] std::string file(const std::string &name) const {
    return read_file(bbs_ / name);
  }

private:
  TempDir bbs_;
  TempDir tools_;
  pid_t run_ = -1;
  int terminal_ = -1;
};

// The mail program asks at the terminal and reads the answer from it, then
// takes the report away, so that the run fails and its key prompt reads a
// key at the same terminal: both need the terminal's foreground. Without
// the handover the question would stop the mail program (SIGTTIN) until
// its bound; without the take-back the prompt would stop talwick.
TEST(Terminal, MailProgramReadsTheCallersTerminalAndTalwickHasItBack) {
  TerminalLogon logon(
      "[ \"$4\" = sysop ] || exit 0\n"
      "printf 'Send the report? '\n"
      "read answer\n"
      "printf '%s\\n' \"$answer\" >\"$(dirname \"$0\")/answer\"\n"
      "rm -f dropcr.per\n",
      "5");
  ASSERT_TRUE(logon.started());
  std::string shown;
  EXPECT_TRUE(read_until(logon.terminal(), shown, "Send the report? "))
      << shown;
  EXPECT_EQ(write(logon.terminal(), "yes\r", 4), 4);
  EXPECT_TRUE(
      read_until(logon.terminal(), shown, "Hit any key to return to system"))
      << shown;
  EXPECT_TRUE(reads_a_key(logon.terminal()));
  EXPECT_EQ(write(logon.terminal(), "x", 1), 1);
  EXPECT_EQ(logon.wait_for_end(), 255);
  EXPECT_EQ(logon.tool("answer"), "yes\n");
  EXPECT_EQ(logon.file("warning.lst"), "A\r\n");
  EXPECT_EQ(logon.file("dropcr.chk"), "A\r\n");
}

// A mail program ended at its bound could not put back the terminal
// settings it changed: talwick puts them back, as a shell does.
TEST(Terminal, SettingsOfAMailProgramEndedAtTheBoundArePutBack) {
  TerminalLogon logon("stty raw -echo\nexec sleep 60\n", "1");
  ASSERT_TRUE(logon.started());
  EXPECT_EQ(logon.wait_for_end(), 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(logon.terminal(), &settings), 0);
  EXPECT_NE(settings.c_lflag & ICANON, 0u);
  EXPECT_NE(settings.c_lflag & ECHO, 0u);
  EXPECT_EQ(logon.file("dropcr.chk"), "B\r\n");
}

} // namespace
} // namespace nocarrier::testing
