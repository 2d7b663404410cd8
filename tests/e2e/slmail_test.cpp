// The sample mail program: one message into a Maildir, or to a mail
// transfer agent, for good words, and one that a strict reader takes for
// every name; for anything that keeps the message from its way, a one-line
// reason, exit status 1 and nothing delivered.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

// The BBS's user when the tests run as root, for whom permission bits do
// not stop writes; it may read and search anything, so that it finds the
// sample wherever the source tree lies.
constexpr unsigned nobody = 65534;
bool as_root() {
  return ::geteuid() == 0;
}

RunResult slmail(const std::string &directory,
                 const std::vector<std::string> &words,
                 const std::vector<std::string> &settings = {},
                 bool as_bbs_user = false) {
  std::vector<std::string> environment = {"SLMAIL_MAILDIR", "SLMAIL_FROM",
                                          "SLMAIL_DOMAIN", "SLMAIL_SENDMAIL"};
  environment.insert(environment.end(), settings.begin(), settings.end());
  if (as_bbs_user && as_root()) {
    std::vector<std::string> arguments = {"--reuid=" + std::to_string(nobody),
                                          "--regid=" + std::to_string(nobody),
                                          "--clear-groups",
                                          "--inh-caps=+dac_read_search",
                                          "--ambient-caps=+dac_read_search",
                                          source_file("examples/slmail")};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return run({"/usr/bin/setpriv",
                arguments,
                directory,
                environment_with(environment),
                {}});
  }
  return run({source_file("examples/slmail"),
              words,
              directory,
              environment_with(environment),
              {}});
}

const std::vector<std::string> warning_mail = {
    "s", "mail", "-t", "A", "-s", "Dropped", "Carrier", "-x", "dropcr.wrn"};

std::vector<fs::path> messages_in(const std::string &maildir,
                                  const std::string &box = "new") {
  std::vector<fs::path> found;
  for (const auto &entry : fs::directory_iterator(maildir + "/" + box))
    found.push_back(entry.path());
  return found;
}

// The message read moves to cur/, as a mail reader moves it.
void move_to_cur(const fs::path &message) {
  fs::rename(message,
             message.parent_path().parent_path() / "cur" / message.filename());
}

// The host's name as an address may hold it, as the sample takes it.
std::string host_name() {
  utsname names{};
  uname(&names);
  const std::string name = names.nodename;
  return std::regex_match(name, std::regex("[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*"))
             ? name
             : "localhost";
}

// The message with its Date: and Message-ID: headers checked and masked.
std::string with_date_masked(const std::string &message,
                             const std::string &host = host_name()) {
  static const std::regex date(
      "\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}\n"
      "Message-ID: <[0-9]+\\.[0-9]+(_[0-9]+)?@([^>\n]+)>\n");
  std::smatch found;
  if (std::regex_search(message, found, date) && found[4] != host)
    return message;
  return std::regex_replace(message, date,
                            "\nDate: (date)\nMessage-ID: (id)\n");
}

const std::string mime = "MIME-Version: 1.0\n"
                         "Content-Type: text/plain; charset=UTF-8\n"
                         "Content-Transfer-Encoding: 8bit\n\n";

// What a strict reader finds wrong with the messages, one line each: a
// header byte beyond ASCII, a defect that Python's email package with its
// default policy sees in a message or a header, a From: or To: without an
// address that has a domain, a local part that is no dot-atom.
constexpr const char *strict_reader = R"(
import email, email.policy, re, sys
atom = r"[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+"
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        raw = f.read()
    found = []
    if max(raw.partition(b"\n\n")[0], default=0) > 0x7F:
        found.append("a byte beyond ASCII in the headers")
    message = email.message_from_bytes(raw, policy=email.policy.default)
    found += [repr(defect) for defect in message.defects]
    for name, value in message.items():
        found += [f"{name}: {defect!r}" for defect in value.defects]
    for name in ("From", "To"):
        addresses = message[name].addresses if name in message else ()
        if not addresses or not all(a.username and a.domain for a in addresses):
            found.append(f"{name}: no address with a domain")
        for a in addresses:
            if not re.fullmatch(rf"{atom}(\.{atom})*@", a.addr_spec[:-len(a.domain)]):
                found.append(f"{name}: {a.addr_spec} is no dot-atom at a domain")
    for defect in found:
        print(f"{path}: {defect}")
)";

std::string defects_in(const std::vector<fs::path> &messages) {
  std::vector<std::string> words = {"python3", "-c", strict_reader};
  for (const auto &message : messages)
    words.push_back(message.string());
  RunResult result =
      run({"/usr/bin/env", words, "/", environment_with({}), {}});
  if (result.status != 0)
    result.err += "exit status " + std::to_string(result.status) + "\n";
  return result.out + result.err;
}

TEST(Slmail, DeliversTheFileAsOneMessage) {
  TempDir bbs;
  write_file(bbs / "dropcr.per",
             "JOHN DOE      has dropped carrier.\r\n"
             "JOHN DOE      has been warned  3  times.\r\n");
  RunResult result =
      slmail(bbs.path(), {"s", "mail", "-t", "JOHN", "DOE", "-s", "Dropped",
                          "Carrier", "-x", "dropcr.per"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");

  std::vector<fs::path> messages = messages_in(bbs / "mail");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(std::regex_match(messages[0].filename().string(),
                               std::regex("[0-9]+\\.[0-9]+_[0-9]+\\..+")))
      << messages[0];
  // The sender by default: the user and host it runs as; the recipient's
  // domain without SLMAIL_DOMAIN: the host.
  const std::string from =
      std::string(getpwuid(geteuid())->pw_name) + "@" + host_name();
  EXPECT_EQ(with_date_masked(read_file(messages[0])),
            "From: " + from + "\nTo: \"JOHN DOE\" <john.doe@" + host_name() +
                ">\nSubject: Dropped Carrier\n"
                "Date: (date)\nMessage-ID: (id)\n" +
                mime +
                "JOHN DOE      has dropped carrier.\n"
                "JOHN DOE      has been warned  3  times.\n");
  EXPECT_EQ(defects_in(messages), "");
  EXPECT_TRUE(fs::is_empty(bbs / "mail/tmp"));
  EXPECT_TRUE(fs::is_empty(bbs / "mail/cur"));
}

// Code page 437 becomes UTF-8: in the body as it stands, in the headers as
// RFC 2047 words of at most 75 characters; other names are quoted strings.
// The address is ASCII whatever the name, and a strict reader finds no
// fault in any of the messages.
TEST(Slmail, EveryNameMakesAMessageInAsciiHeaders) {
  const struct {
    std::vector<std::string> recipient;
    std::string to;
  } cases[] = {
      {{"J\x82R\x93ME"}, "=?UTF-8?B?SsOpUsO0TUU=?= <jerome@bbs.example>"},
      {{"J\x90R\x93ME", "M\x81LLER"},
       "=?UTF-8?B?SsOJUsO0TUUgTcO8TExFUg==?= <jerome.muller@bbs.example>"},
      {{"J\x82R\x93ME", "O'BRIEN-SMITH", "JR.", "THE", "THIRD"},
       "=?UTF-8?B?SsOpUsO0TUUgTydCUklFTi0=?=\n"
       " =?UTF-8?B?U01JVEggSlIuIFRIRSBU?=\n"
       " =?UTF-8?B?SElSRA==?= <jerome.o'brien-smith.jr.the.third@bbs.example>"},
      // Ligatures and the sharp s as two letters; what no address holds
      // as "_".
      {{"\x92SOP",
        "STRA\xe1"
        "E",
        "\xb0\xb1"},
       "=?UTF-8?B?w4ZTT1AgU1RSQcOfRSDilpHilpI=?= "
       "<aesop.strasse.__@bbs.example>"},
      {{"O'BRIEN"}, "\"O'BRIEN\" <o'brien@bbs.example>"},
      {{"JOHN", "DOE"}, "\"JOHN DOE\" <john.doe@bbs.example>"},
      {{".A.", "B."}, "\".A. B.\" <a.b@bbs.example>"},
      {{"..."}, "\"...\" <_@bbs.example>"},
      {{"sysop"}, "\"sysop\" <sysop@bbs.example>"},
      {{"A\"B\\C"}, "\"A\\\"B\\\\C\" <a_b_c@bbs.example>"},
  };
  TempDir bbs;
  write_file(bbs / "dropcr.wrn", "Caf\x82 closed at 10 \x9c\r\nBye\r\n\x1a");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.to);
    std::vector<std::string> words = {"s", "mail", "-t"};
    words.insert(words.end(), c.recipient.begin(), c.recipient.end());
    words.insert(words.end(), {"-s", "\x82t\x82", "-x", "dropcr.wrn"});
    RunResult result = slmail(
        bbs.path(), words,
        {"SLMAIL_FROM=The BBS <bbs@bbs.example>", "SLMAIL_DOMAIN=bbs.example"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<fs::path> messages = messages_in(bbs / "mail");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(with_date_masked(read_file(messages[0])),
              "From: The BBS <bbs@bbs.example>\nTo: " + c.to +
                  "\nSubject: =?UTF-8?B?w6l0w6k=?=\n"
                  "Date: (date)\nMessage-ID: (id)\n" +
                  mime + "Caf\xc3\xa9 closed at 10 \xc2\xa3\nBye\n");
    move_to_cur(messages[0]);
  }
  EXPECT_EQ(defects_in(messages_in(bbs / "mail", "cur")), "");
}

// An address always has a domain: SLMAIL_DOMAIN, else the host's name, else
// localhost, for a host without a name that an address can hold.
TEST(Slmail, EveryAddressHasADomain) {
  const struct {
    std::string host;
    std::string domain_set;
    std::string from;
    std::string domain;
  } cases[] = {
      {"bbs1", "", "bbs1", "bbs1"},
      {"bbs1", "bbs.example", "bbs1", "bbs.example"},
      {"(none)", "", "localhost", "localhost"},
      {"", "", "localhost", "localhost"},
  };
  TempDir bbs;
  TempDir tools;
  write_file(bbs / "dropcr.wrn", "Please log off.\r\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.host + " " + c.domain_set);
    write_script(tools / "uname", "echo '" + c.host + "'\n");
    RunResult result =
        slmail(bbs.path(), warning_mail,
               {"PATH=" + tools.path() + ":" + std::getenv("PATH"),
                "SLMAIL_DOMAIN=" + c.domain_set});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<fs::path> messages = messages_in(bbs / "mail");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].filename().string().ends_with("." + c.from));
    const std::string user = getpwuid(geteuid())->pw_name;
    EXPECT_EQ(with_date_masked(read_file(messages[0]), c.from),
              "From: " + user + "@" + c.from + "\nTo: \"A\" <a@" + c.domain +
                  ">\nSubject: Dropped Carrier\n"
                  "Date: (date)\nMessage-ID: (id)\n" +
                  mime + "Please log off.\n");
    move_to_cur(messages[0]);
  }
  EXPECT_EQ(defects_in(messages_in(bbs / "mail", "cur")), "");
}

TEST(Slmail, SendsThroughTheMailTransferAgentNamed) {
  const struct {
    int agent_status;
    int status;
  } cases[] = {{0, 0}, {75, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.agent_status);
    TempDir bbs;
    TempDir agent;
    // A sendmail that keeps its words and the message it was given.
    write_script(agent / "sendmail", "printf '[%s]' \"$@\" >'" +
                                         agent / "words" + "'\ncat >'" +
                                         agent / "message" + "'\nexit " +
                                         std::to_string(c.agent_status) + "\n");
    write_file(bbs / "dropcr.per", "A has dropped carrier.\r\n");
    RunResult result =
        slmail(bbs.path(),
               {"s", "mail", "-t", "sysop", "-s", "Dropped", "Carrier", "-x",
                "dropcr.per"},
               {"SLMAIL_SENDMAIL=" + agent / "sendmail",
                "SLMAIL_FROM=bbs@bbs.example", "SLMAIL_DOMAIN=bbs.example"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              c.status == 0
                  ? ""
                  : "slmail: " + agent / "sendmail" +
                        " did not take the message (exit status 75)\n");
    EXPECT_EQ(read_file(agent / "words"), "[-t][-i]");
    EXPECT_EQ(with_date_masked(read_file(agent / "message")),
              "From: bbs@bbs.example\nTo: \"sysop\" <sysop@bbs.example>\n"
              "Subject: Dropped Carrier\nDate: (date)\nMessage-ID: (id)\n" +
                  mime + "A has dropped carrier.\n");
    EXPECT_EQ(defects_in({agent / "message"}), "");
    EXPECT_FALSE(file_exists(bbs / "mail"));
  }
}

TEST(Slmail, EachMessageIsAFileOfItsOwnInTheMaildirGiven) {
  TempDir bbs;
  TempDir elsewhere;
  write_file(bbs / "dropcr.wrn", "Please log off.\r\n");
  for (int message = 0; message < 2; ++message)
    EXPECT_EQ(slmail(bbs.path(), warning_mail,
                     {"SLMAIL_MAILDIR=" + elsewhere / "box"})
                  .status,
              0);
  std::vector<fs::path> messages = messages_in(elsewhere / "box");
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(defects_in(messages), "");
  EXPECT_FALSE(file_exists(bbs / "mail"));
}

TEST(Slmail, RefusesWordsThatAreNotAMailCall) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"s"},
      {"x", "mail", "-t", "A", "-s", "S", "-x", "f"},
      {"s", "mail", "A", "-s", "S", "-x", "f"},
      {"s", "mail", "-t", "-s", "S", "-x", "f"},
      {"s", "mail", "-t", "A"},
      {"s", "mail", "-t", "A", "-s", "-x", "f"},
      {"s", "mail", "-t", "A", "-s", "S"},
      {"s", "mail", "-t", "A", "-s", "S", "-x"},
      {"s", "mail", "-t", "A", "-s", "S", "-x", "f", "g"},
  };
  for (const auto &words : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    TempDir bbs;
    write_file(bbs / "f", "text\r\n");
    RunResult result = slmail(bbs.path(), words);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(std::regex_match(result.err, std::regex("slmail: [^\n]+\n")))
        << result.err;
    EXPECT_FALSE(file_exists(bbs / "mail"));
  }
}

// The run ends with 1 and one line that tells why, and nothing is
// delivered, nor left behind in the Maildir.
void expect_nothing_delivered(const RunResult &result, const std::string &why,
                              const std::string &maildir) {
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "slmail: " + why + "\n");
  for (const char *box : {"/new", "/tmp"})
    EXPECT_TRUE(!fs::exists(maildir + box) || fs::is_empty(maildir + box))
        << box;
}

// A directory on PATH with a stand-in for each of these programs that
// starts the real one.
std::string path_with(const TempDir &tools,
                      const std::vector<std::string> &programs) {
  for (const auto &program : programs) {
    std::string found;
    std::istringstream path(std::getenv("PATH"));
    for (std::string directory;
         found.empty() && std::getline(path, directory, ':');)
      if (::access((directory + "/" + program).c_str(), X_OK) == 0)
        found = directory + "/" + program;
    EXPECT_FALSE(found.empty()) << program << " is not on PATH";
    write_script(tools / program, "exec '" + found + "' \"$@\"\n");
  }
  return "PATH=" + tools.path();
}

TEST(Slmail, AMissingFileOrSettingTellsWhy) {
  const struct {
    std::string file;
    std::vector<std::string> settings;
    std::string why;
  } cases[] = {
      {"dropcr.wrn", {}, "cannot read dropcr.wrn"},
      {"dropcr.per", {}, "cannot read dropcr.per"},
      {"adir", {}, "cannot read adir"},
      {"f",
       {"SLMAIL_DOMAIN=bbs example"},
       "SLMAIL_DOMAIN is no domain name: bbs example"},
      {"f",
       {"SLMAIL_DOMAIN=.example"},
       "SLMAIL_DOMAIN is no domain name: .example"},
      {"f", {"SLMAIL_SENDMAIL=./sendmail"}, "./sendmail is not found"},
      {"f", {"SLMAIL_SENDMAIL=no-sendmail"}, "no-sendmail is not found"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    TempDir bbs;
    fs::create_directory(bbs / "adir");
    write_file(bbs / "f", "text\r\n");
    expect_nothing_delivered(
        slmail(bbs.path(), {"s", "mail", "-t", "A", "-s", "S", "-x", c.file},
               c.settings),
        c.why, bbs / "mail");
    EXPECT_FALSE(file_exists(bbs / "mail"));
  }
}

// Each tool the sample needs, missing from PATH, and an iconv that knows no
// code page 437 (as some C libraries' iconv does not).
TEST(Slmail, AMissingToolTellsWhich) {
  const std::vector<std::string> needed = {"base64", "cat", "date",  "iconv",
                                           "id",     "ln",  "mkdir", "rm",
                                           "sed",    "tr",  "uname"};
  for (const auto &missing : needed) {
    SCOPED_TRACE(missing);
    TempDir bbs;
    TempDir tools;
    std::vector<std::string> others;
    for (const auto &tool : needed)
      if (tool != missing)
        others.push_back(tool);
    write_file(bbs / "dropcr.wrn", "Please log off.\r\n");
    expect_nothing_delivered(
        slmail(bbs.path(), warning_mail, {path_with(tools, others)}),
        missing + " is not found on PATH", bbs / "mail");
  }

  TempDir bbs;
  TempDir agent;
  write_script(agent / "sendmail", "cat >/dev/null\n");
  write_file(bbs / "dropcr.wrn", "Please log off.\r\n");
  {
    TempDir tools;
    SCOPED_TRACE("mktemp, for a mail transfer agent");
    expect_nothing_delivered(slmail(bbs.path(), warning_mail,
                                    {path_with(tools, needed),
                                     "SLMAIL_SENDMAIL=" + agent / "sendmail"}),
                             "mktemp is not found on PATH", bbs / "mail");
  }
  {
    TempDir tools;
    SCOPED_TRACE("iconv without code page 437");
    std::vector<std::string> others(needed);
    std::erase(others, "iconv");
    const std::string path = path_with(tools, others);
    write_script(tools / "iconv",
                 "echo \"iconv: conversion from 'CP437' unsupported\" >&2\n"
                 "exit 1\n");
    expect_nothing_delivered(slmail(bbs.path(), warning_mail, {path}),
                             "iconv cannot convert from code page 437 (CP437)",
                             bbs / "mail");
  }
  EXPECT_FALSE(file_exists(bbs / "mail"));
}

// A Maildir or a directory of one that root made before the BBS's user ran:
// the message is not delivered, and tmp/ keeps nothing of it.
TEST(Slmail, AMaildirThatTheBbsUserCannotWriteTellsWhy) {
  const struct {
    std::vector<std::string> users, roots;
    std::string why;
  } cases[] = {
      {{}, {"."}, "cannot make the Maildir mail: Permission denied"},
      {{}, {"mail"}, "cannot make the Maildir mail: Permission denied"},
      {{"mail/new", "mail/cur"},
       {"mail/tmp"},
       "cannot write the message in mail/tmp: Permission denied"},
      {{"mail/tmp", "mail/cur"},
       {"mail/new"},
       "cannot deliver the message into mail/new: Permission denied"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why + " (" + c.roots[0] + ")");
    TempDir bbs;
    const std::string node = bbs / "node";
    fs::create_directory(node);
    write_file(node + "/dropcr.wrn", "Please log off.\r\n");
    for (const auto &directory : c.users)
      fs::create_directories(node + "/" + directory);
    if (as_root()) {
      for (const auto &entry : fs::recursive_directory_iterator(bbs.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0);
    }
    for (const auto &directory : c.roots) {
      const std::string made = node + "/" + directory;
      fs::create_directories(made);
      if (as_root()) {
        ASSERT_EQ(::lchown(made.c_str(), 0, 0), 0);
      }
      fs::permissions(made, as_root() ? fs::perms(0755) : fs::perms(0555));
    }
    expect_nothing_delivered(slmail(node, warning_mail, {}, true), c.why,
                             node + "/mail");
  }
}

// A disk that fills up while the message is written: nothing in new/, and
// what was written of it is gone from tmp/.
TEST(Slmail, AFullDiskLeavesNoHalfMessage) {
  TempDir bbs;
  SmallDisk disk(bbs / "disk", "size=16k");
  if (!disk.mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why()
                 << "): a full disk is not tested";
  }
  std::string text;
  while (text.size() < 64 * 1024)
    text += "Please log off with G)oodbye from the main menu.\r\n";
  write_file(bbs / "dropcr.wrn", text);
  const std::string maildir = bbs / "disk/mail";
  expect_nothing_delivered(
      slmail(bbs.path(), warning_mail, {"SLMAIL_MAILDIR=" + maildir}),
      "cannot write the message in " + maildir +
          "/tmp: No space left on device",
      maildir);
  EXPECT_TRUE(fs::is_directory(maildir + "/new"));
}

} // namespace
} // namespace nocarrier::testing
