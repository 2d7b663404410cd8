// What talwick, talwend and dos-command tell the system log: each failure
// report goes as a datagram to the log socket, here one the test binds in
// its own directory, while standard output and the exit status stay as
// they are without it.
#include "support/logon_scenarios.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

sockaddr_un address_of(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// What a connection held, once its other end has closed.
std::string drained(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t size; (size = ::read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(size));
  return bytes;
}

// A datagram socket bound where the programs are told to log.
class LogSocket {
public:
  explicit LogSocket(const std::string &path)
      : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_un address = address_of(path);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address),
                          sizeof address) != 0)
      throw std::runtime_error("cannot bind " + path);
  }
  ~LogSocket() { ::close(fd_); }
  LogSocket(const LogSocket &) = delete;
  LogSocket &operator=(const LogSocket &) = delete;

  // The datagrams that wait, in the order they came.
  std::vector<std::string> received() const {
    std::vector<std::string> datagrams;
    std::string buffer(1 << 16, '\0');
    for (ssize_t size;
         (size = ::recv(fd_, buffer.data(), buffer.size(), 0)) >= 0;)
      datagrams.push_back(buffer.substr(0, static_cast<std::size_t>(size)));
    EXPECT_EQ(errno, EAGAIN);
    return datagrams;
  }

private:
  int fd_;
};

// The message of a datagram with facility user and severity error, a
// timestamp and the tag with a process number; nullopt for any other.
std::optional<std::string> message_of(const std::string &datagram,
                                      const std::string &tag) {
  static const std::regex head(
      "<11>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
      "[012][0-9]:[0-5][0-9]:[0-5][0-9] ([a-z-]+)\\[[1-9][0-9]*\\]: ");
  std::smatch match;
  if (!std::regex_search(datagram, match, head,
                         std::regex_constants::match_continuous) ||
      match[2] != tag)
    return std::nullopt;
  return match.suffix().str();
}

// A node directory, node1 on drive D:, and beside it the log socket.
class SystemLog : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directory(node_); }

  // Runs the program in the node directory, logging to the socket unless
  // the settings (entries as for environment_with) say otherwise.
  RunResult run_program(const std::string &program,
                        const std::vector<std::string> &arguments,
                        const std::vector<std::string> &settings = {},
                        bool output_reader_gone = false) const {
    std::vector<std::string> all = {"NOCARRIER_DRIVES=C=/;D=" + top_.path(),
                                    "NOCARRIER_SYSLOG",
                                    "NOCARRIER_LOG_SOCKET=" + socket_path_};
    auto name_of = [](const std::string &entry) {
      return entry.substr(0, entry.find('='));
    };
    for (const std::string &entry : settings) {
      std::erase_if(all, [&](const std::string &given) {
        return name_of(given) == name_of(entry);
      });
      all.push_back(entry);
    }
    return run({built_program(program), arguments, node_, environment_with(all),
                "", output_reader_gone});
  }

  // A fresh node where B logs on with the marker's names left, mailed by a
  // mail program of the script given; talwick's run.
  RunResult logon_mailed_by(const std::string &mail_program,
                            const std::string &marker,
                            const std::vector<std::string> &settings = {}) {
    write_script(tools_ / "slmail", mail_program);
    fs::remove_all(node_);
    fs::create_directory(node_);
    write_file(node_ + "/qevcfg.bbs", config(""));
    write_file(node_ + "/DOOR.SYS", door_sys("B"));
    write_file(node_ + "/dropcr.chk", marker);
    std::vector<std::string> all = {"COMSPEC=" + built_program("dos-command"),
                                    "PATH=" + tools_.path() + ":" +
                                        std::getenv("PATH")};
    all.insert(all.end(), settings.begin(), settings.end());
    return run_program("talwick", {}, all);
  }

  // The messages of the lines that talwick sent, in their order.
  [[nodiscard]] std::vector<std::string> talwick_messages() const {
    std::vector<std::string> messages;
    for (const std::string &datagram : log_.received())
      messages.push_back(message_of(datagram, "talwick").value_or(datagram));
    return messages;
  }

  // How every line starts: the node directory as DOS and the host name it.
  [[nodiscard]] std::string node_directory() const {
    return "D:\\NODE1\\ (" + fs::canonical(node_).string() + ")";
  }

  TempDir top_;
  std::string node_ = top_ / "node1";
  std::string socket_path_ = top_ / "log";
  LogSocket log_{socket_path_};
  TempDir tools_;
};

// A report as the caller's screen shows it, without the CR LFs around it.
std::string report_line(const std::string &out) {
  EXPECT_TRUE(out.starts_with("\r\n") && out.ends_with("\r\n")) << out;
  return out.size() < 4 ? out : out.substr(2, out.size() - 4);
}

TEST_F(SystemLog, EachFailureReportIsOneLineWithTheNodeAndTheCaller) {
  struct Case {
    const char *what;
    std::string program;
    std::function<void(const std::string &node)> set_up;
    std::string failure;
    std::string caller; // as logged; empty: not known
  };
  // As a logon that completed left it, made read-only.
  auto read_only_marker = [](const std::string &node) {
    write_file(node + "/dropcr.chk", "A\r\n");
    write_file(node + "/dropcr.sta", "done\r\n\r\n");
    make_read_only(node + "/dropcr.chk");
  };
  auto logon = [&](const std::string &name) {
    return [=](const std::string &node) {
      write_file(node + "/qevcfg.bbs", config(""));
      write_file(node + "/DOOR.SYS", door_sys(name));
      read_only_marker(node);
    };
  };
  const Case cases[] = {
      {"talwick without qevcfg.bbs", "talwick", [](const std::string &) {},
       "File not found", ""},
      {"talwend at a read-only marker", "talwend", read_only_marker,
       "Path/File access error", ""},
      {"talwick at a read-only marker, the caller known", "talwick",
       logon("John Doe"), "Path/File access error", "JOHN DOE"},
      {"a name with LF, ESC, BEL, DEL, code page 437 and quotes", "talwick",
       logon("Jo\nhn\x1b[2J\x07\x7f \x82\x9a\xdb \"Q\" \\x41"),
       "Path/File access error",
       "JO\\x0AHN\\x1B[2J\\x07\\x7F \\x82\\x9A\\xDB \\x22Q\\x22 \\X41"},
      {"a name that would forge a second line", "talwick",
       logon("X\": File not found\n<11>Jan  1 00:00:00 talwend[1]: D:\\x5C"),
       "Path/File access error",
       "X\\x22: FILE NOT FOUND\\x0A<11>JAN  1 00:00:00 TALWEND[1]: D:\\X5C"},
      {"a CR ends the name", "talwick", logon("A\rFORGED"),
       "Path/File access error", "A"},
      {"a long name, cut", "talwick", logon(std::string(300, 'N')),
       "Path/File access error", std::string(128, 'N') + "\"..."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(node_);
    fs::create_directory(node_);
    c.set_up(node_);
    const std::string tag = c.program;

    RunResult logged = run_program(c.program, {});
    std::vector<std::string> datagrams = log_.received();
    EXPECT_EQ(logged.status, 255);
    EXPECT_EQ(logged.err, "");
    EXPECT_EQ(masked(logged.out),
              "\r\n" + c.failure + " in module " +
                  (tag == "talwick" ? "TALWICK " : "TALWEND ") +
                  " at address hhhh:hhhh\r\n");
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].find_first_of("\r\n"), std::string::npos);
    std::string caller = c.caller.empty()
                             ? ""
                             : ": caller \"" + c.caller +
                                   (c.caller.ends_with("...") ? "" : "\"");
    EXPECT_EQ(message_of(datagrams[0], tag),
              node_directory() + caller + ": " + report_line(logged.out))
        << datagrams[0];

    // A BBS that has hung up reads no report: the run ends the same, and
    // the log has its line all the same.
    fs::remove_all(node_);
    fs::create_directory(node_);
    c.set_up(node_);
    RunResult unread = run_program(c.program, {}, {}, true);
    EXPECT_EQ(unread.status, logged.status);
    std::vector<std::string> unread_lines = log_.received();
    ASSERT_EQ(unread_lines.size(), 1u);
    EXPECT_EQ(message_of(unread_lines[0], tag), message_of(datagrams[0], tag));

    // Without the log, or without a socket to take the line, the run is
    // the same.
    for (const std::vector<std::string> &settings :
         {std::vector<std::string>{"NOCARRIER_SYSLOG=off"},
          std::vector<std::string>{"NOCARRIER_SYSLOG=OFF"},
          std::vector<std::string>{"NOCARRIER_LOG_SOCKET=" + top_ / "none"}}) {
      SCOPED_TRACE(settings.front());
      RunResult unlogged = run_program(c.program, {}, settings);
      EXPECT_EQ(unlogged.out, logged.out);
      EXPECT_EQ(unlogged.err, "");
      EXPECT_EQ(unlogged.status, logged.status);
      EXPECT_TRUE(log_.received().empty());
    }
  }
}

// A failed logon that cannot track its caller says so after its report:
// the sysop is the one left who can report the caller. Here the state file
// is read-only when the mails find no interpreter; or the marker is
// read-only while the state file still tracks the last logon's caller,
// who stays tracked.
TEST_F(SystemLog, FailedLogonThatCannotTrackItsCallerSaysSo) {
  struct Case {
    const char *what;
    std::string state;
    const char *read_only;
    std::string failure;
    std::string loss; // the second line, after the node and the caller
  };
  const std::string untracked = "the caller is not tracked: should they "
                                "have dropped carrier, no logon reports them";
  const Case cases[] = {
      {"a read-only state file", "left by hand\r\n", "dropcr.sta",
       "Illegal function call",
       "Path/File access error at address 8DE1:0006, after the failure: " +
           untracked},
      {"a read-only marker, the last caller tracked", "failed\r\n\r\nLAST\r\n",
       "dropcr.chk", "Path/File access error", untracked},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(node_);
    fs::create_directory(node_);
    write_file(node_ + "/qevcfg.bbs", config(""));
    write_file(node_ + "/DOOR.SYS", door_sys("John Doe"));
    write_file(node_ + "/dropcr.chk", "A\r\n");
    write_file(node_ + "/dropcr.sta", c.state);
    make_read_only(node_ + "/" + c.read_only);

    RunResult failed = run_program("talwick", {}, {"COMSPEC"});
    EXPECT_EQ(failed.status, 255);
    EXPECT_EQ(masked(failed.out), "\r\n" + c.failure +
                                      " in module TALWICK  at address "
                                      "hhhh:hhhh\r\n");
    std::vector<std::string> datagrams = log_.received();
    ASSERT_EQ(datagrams.size(), 2u);
    const std::string head = node_directory() + ": caller \"JOHN DOE\": ";
    EXPECT_EQ(message_of(datagrams[0], "talwick"),
              head + report_line(failed.out));
    EXPECT_EQ(message_of(datagrams[1], "talwick"), head + c.loss);
    EXPECT_EQ(read_file(node_ + "/dropcr.chk"), "A\r\n");
    EXPECT_EQ(read_file(node_ + "/dropcr.sta"), c.state);
  }
}

// A run that has no descriptor left by the time it fails (ulimit -n, here
// none past standard input, output and error and the log's own) logs its
// report all the same.
TEST_F(SystemLog, RunWithoutAFreeDescriptorLogsItsReport) {
#ifdef NOCARRIER_SANITIZED
  GTEST_SKIP() << "the sanitizers' checks need descriptors of their own";
#endif
  RunResult failed =
      run({"/bin/sh",
           {"-c", "ulimit -n 4 && exec \"$0\"", built_program("talwick")},
           node_,
           environment_with({"NOCARRIER_DRIVES=C=/;D=" + top_.path(),
                             "NOCARRIER_SYSLOG",
                             "NOCARRIER_LOG_SOCKET=" + socket_path_}),
           ""});
  EXPECT_EQ(failed.status, 255) << failed.err;
  EXPECT_TRUE(failed.out.starts_with("\r\n")) << failed.out;
  std::vector<std::string> datagrams = log_.received();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(message_of(datagrams[0], "talwick"),
            node_directory() + ": " + report_line(failed.out));
}

TEST_F(SystemLog, InterpreterThatFindsNoProgramLogsItsMessage) {
  RunResult result = run_program("dos-command", {"/C", "nosuch", "word"});
  EXPECT_EQ(result.out, "Bad command or file name\r\n");
  EXPECT_EQ(result.status, 1);
  std::vector<std::string> datagrams = log_.received();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(message_of(datagrams[0], "dos-command"),
            node_directory() + ": Bad command or file name");
}

// A mail command that did not end well is one line, with the node, the
// caller and the command line, and the logon is as ever: the mail program
// ends with an error, or hangs and is ended at the bound.
TEST_F(SystemLog, MailCommandThatDidNotEndWellIsOneLine) {
  const std::string report = node_directory() +
                             ": caller \"B\": command \"slmail s mail -t "
                             "sysop -s Dropped Carrier -x dropcr.per\" ";
  const std::string warning = node_directory() +
                              ": caller \"B\": command \"slmail s mail -t A "
                              "-s Dropped Carrier -x dropcr.wrn\" ";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"exit 3\n",
       {report + "ended with status 3", warning + "ended with status 3"}},
      {"if [ \"$4\" = sysop ]; then exec sleep 60; fi\n",
       {report + "was ended after 1 s"}},
  };
  for (const auto &[mail_program, lines] : cases) {
    SCOPED_TRACE(mail_program);
    RunResult result =
        logon_mailed_by(mail_program, "A\r\n", {"NOCARRIER_COMMAND_WAIT=1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(talwick_messages(), lines);
    EXPECT_EQ(read_file(node_ + "/warning.lst"), "A\r\n");
    EXPECT_EQ(read_file(node_ + "/dropcr.chk"), "B\r\n");
  }
}

// An offender whose name cannot go on the warning mail's command line is
// recorded and reported to the sysop as any other; the warning mail that
// is not sent is told in the log, the name escaped as the caller's is.
TEST_F(SystemLog, WarningMailNotSentIsOneLine) {
  const std::string long_name(32700, 'Z');
  const std::pair<std::string, std::string> cases[] = {
      {"BOB \"RM\"; X",
       "offender \"BOB \\x22RM\\x22; X\": gets no warning mail: only "
       "letters, digits, blanks and . ' - _ are safe on a command line"},
      {long_name, "offender \"" + long_name.substr(0, 128) +
                      "\"...: gets no warning mail: the mail command would "
                      "be too long for a command line"},
  };
  for (const auto &[offender, line] : cases) {
    SCOPED_TRACE(offender.substr(0, 20));
    RunResult result = logon_mailed_by("exit 0\n", offender + "\r\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(talwick_messages(),
              std::vector{node_directory() + ": caller \"B\": " + line});
    EXPECT_EQ(read_file(node_ + "/warning.lst"), offender + "\r\n");
    EXPECT_EQ(read_file(node_ + "/dropcr.chk"), "B\r\n");
  }
}

// A logger that listens on a stream socket gets the lines of a run over one
// connection, each ended by a NUL, as syslog() sends them.
TEST_F(SystemLog, StreamSocketGetsTheLinesOverOneConnection) {
  const std::string stream_path = top_ / "stream";
  int listener =
      ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address = address_of(stream_path);
  ASSERT_EQ(
      ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address),
      0);
  ASSERT_EQ(::listen(listener, 4), 0);
  RunResult result = logon_mailed_by("exit 3\n", "A\r\n",
                                     {"NOCARRIER_LOG_SOCKET=" + stream_path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");

  std::vector<std::string> messages;
  for (int connection;
       (connection = ::accept(listener, nullptr, nullptr)) >= 0;) {
    std::string bytes = drained(connection);
    ::close(connection);
    EXPECT_TRUE(bytes.ends_with('\0'));
    for (std::size_t start = 0, end; start < bytes.size(); start = end + 1) {
      end = bytes.find('\0', start);
      std::string line = bytes.substr(start, end - start);
      messages.push_back(message_of(line, "talwick").value_or(line));
    }
    messages.emplace_back("(connection ends)");
  }
  ::close(listener);
  const std::string caller = node_directory() + ": caller \"B\": command ";
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                caller + "\"slmail s mail -t sysop -s Dropped Carrier -x "
                         "dropcr.per\" ended with status 3",
                caller + "\"slmail s mail -t A -s Dropped Carrier -x "
                         "dropcr.wrn\" ended with status 3",
                "(connection ends)"}));
  EXPECT_TRUE(log_.received().empty());
}

// A log that takes nothing more loses the line; the run neither waits nor
// changes.
TEST_F(SystemLog, FullSocketLosesTheLineWithoutWaiting) {
  int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(sender, 0);
  sockaddr_un address = address_of(socket_path_);
  int queued = 0;
  while (queued < 100000 &&
         ::sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr *>(&address),
                  sizeof address) == 1)
    ++queued;
  int full = errno;
  ::close(sender);
  ASSERT_EQ(full, EAGAIN) << queued << " queued";

  // A run that waited for room would be stopped after ten seconds (124).
  const char *timeout = "/usr/bin/timeout";
  ASSERT_TRUE(fs::exists(timeout));
  RunResult result =
      run({timeout,
           {"10", built_program("talwick")},
           node_,
           environment_with({"NOCARRIER_DRIVES", "NOCARRIER_SYSLOG",
                             "NOCARRIER_LOG_SOCKET=" + socket_path_}),
           ""});
  EXPECT_EQ(masked(result.out), failure_report("File not found"));
  EXPECT_EQ(result.status, 255);
  for (const std::string &datagram : log_.received())
    EXPECT_EQ(datagram, "x");
}

} // namespace
} // namespace nocarrier::testing
