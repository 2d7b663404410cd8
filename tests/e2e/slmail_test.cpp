// The sample mail program: one message into a Maildir, or to a mail
// transfer agent, for good words; a one-line complaint and nothing
// delivered for bad ones.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <pwd.h>
#include <regex>
#include <sys/utsname.h>
#include <unistd.h>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

RunResult slmail(const TempDir &directory,
                 const std::vector<std::string> &words,
                 const std::vector<std::string> &settings = {}) {
  std::vector<std::string> environment = {"SLMAIL_MAILDIR", "SLMAIL_FROM",
                                          "SLMAIL_DOMAIN", "SLMAIL_SENDMAIL"};
  environment.insert(environment.end(), settings.begin(), settings.end());
  return run({source_file("examples/slmail"),
              words,
              directory.path(),
              environment_with(environment),
              {}});
}

std::vector<fs::path> messages_in(const std::string &maildir) {
  std::vector<fs::path> found;
  for (const auto &entry : fs::directory_iterator(maildir + "/new"))
    found.push_back(entry.path());
  return found;
}

std::string host_name() {
  utsname names{};
  uname(&names);
  return names.nodename;
}

// The message with its Date: and Message-ID: headers checked and masked.
std::string with_date_masked(const std::string &message) {
  static const std::regex date(
      "\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}\n"
      "Message-ID: <[0-9]+\\.[0-9]+(_[0-9]+)?@([^>\n]+)>\n");
  std::smatch found;
  if (std::regex_search(message, found, date) && found[4] != host_name())
    return message;
  return std::regex_replace(message, date,
                            "\nDate: (date)\nMessage-ID: (id)\n");
}

const std::string mime = "MIME-Version: 1.0\n"
                         "Content-Type: text/plain; charset=UTF-8\n"
                         "Content-Transfer-Encoding: 8bit\n\n";

TEST(Slmail, DeliversTheFileAsOneMessage) {
  TempDir bbs;
  write_file(bbs / "dropcr.per",
             "JOHN DOE      has dropped carrier.\r\n"
             "JOHN DOE      has been warned  3  times.\r\n");
  RunResult result = slmail(bbs, {"s", "mail", "-t", "JOHN", "DOE", "-s",
                                  "Dropped", "Carrier", "-x", "dropcr.per"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");

  std::vector<fs::path> messages = messages_in(bbs / "mail");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(std::regex_match(messages[0].filename().string(),
                               std::regex("[0-9]+\\.[0-9]+_[0-9]+\\..+")))
      << messages[0];
  // The sender by default: the user and host it runs as.
  const std::string from =
      std::string(getpwuid(geteuid())->pw_name) + "@" + host_name();
  EXPECT_EQ(with_date_masked(read_file(messages[0])),
            "From: " + from +
                "\nTo: \"JOHN DOE\" <john.doe>\nSubject: Dropped Carrier\n"
                "Date: (date)\nMessage-ID: (id)\n" +
                mime +
                "JOHN DOE      has dropped carrier.\n"
                "JOHN DOE      has been warned  3  times.\n");
  EXPECT_TRUE(fs::is_empty(bbs / "mail/tmp"));
  EXPECT_TRUE(fs::is_empty(bbs / "mail/cur"));
}

// Code page 437 becomes UTF-8: in the body as it stands, in the headers as
// RFC 2047 words of at most 75 characters; other names are quoted strings.
TEST(Slmail, NamesAndTextOfCodePage437ReadAsUtf8) {
  const struct {
    std::vector<std::string> recipient;
    std::string to;
  } cases[] = {
      {{"J\x82R\x93ME"},
       "=?UTF-8?B?SsOpUsO0TUU=?= <\"j\xc3\xa9r\xc3\xb4me\"@bbs.example>"},
      {{"J\x82R\x93ME", "O'BRIEN-SMITH", "JR.", "THE", "THIRD"},
       "=?UTF-8?B?SsOpUsO0TUUgTydCUklFTi0=?=\n"
       " =?UTF-8?B?U01JVEggSlIuIFRIRSBU?=\n"
       " =?UTF-8?B?SElSRA==?= <\"j\xc3\xa9r\xc3\xb4me.o'brien-smith.jr..the."
       "third\"@bbs.example>"},
      {{"O'BRIEN"}, "\"O'BRIEN\" <o'brien@bbs.example>"},
      {{"A\"B\\C"}, "\"A\\\"B\\\\C\" <\"a\\\"b\\\\c\"@bbs.example>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.to);
    TempDir bbs;
    write_file(bbs / "dropcr.wrn", "Caf\x82 closed at 10 \x9c\r\nBye\r\n\x1a");
    std::vector<std::string> words = {"s", "mail", "-t"};
    words.insert(words.end(), c.recipient.begin(), c.recipient.end());
    words.insert(words.end(), {"-s", "\x82t\x82", "-x", "dropcr.wrn"});
    RunResult result = slmail(
        bbs, words,
        {"SLMAIL_FROM=The BBS <bbs@bbs.example>", "SLMAIL_DOMAIN=bbs.example"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<fs::path> messages = messages_in(bbs / "mail");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(with_date_masked(read_file(messages[0])),
              "From: The BBS <bbs@bbs.example>\nTo: " + c.to +
                  "\nSubject: =?UTF-8?B?w6l0w6k=?=\n"
                  "Date: (date)\nMessage-ID: (id)\n" +
                  mime + "Caf\xc3\xa9 closed at 10 \xc2\xa3\nBye\n");
  }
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
    RunResult result = slmail(bbs,
                              {"s", "mail", "-t", "sysop", "-s", "Dropped",
                               "Carrier", "-x", "dropcr.per"},
                              {"SLMAIL_SENDMAIL=" + agent / "sendmail",
                               "SLMAIL_FROM=bbs@bbs.example"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              c.status == 0
                  ? ""
                  : "slmail: " + agent / "sendmail" +
                        " did not take the message (exit status 75)\n");
    EXPECT_EQ(read_file(agent / "words"), "[-t][-i]");
    EXPECT_EQ(with_date_masked(read_file(agent / "message")),
              "From: bbs@bbs.example\nTo: \"sysop\" <sysop>\n"
              "Subject: Dropped Carrier\nDate: (date)\nMessage-ID: (id)\n" +
                  mime + "A has dropped carrier.\n");
    EXPECT_FALSE(file_exists(bbs / "mail"));
  }
}

TEST(Slmail, EachMessageIsAFileOfItsOwnInTheMaildirGiven) {
  TempDir bbs;
  TempDir elsewhere;
  write_file(bbs / "dropcr.wrn", "Please log off.\r\n");
  for (int message = 0; message < 2; ++message)
    EXPECT_EQ(
        slmail(bbs,
               {"s", "mail", "-t", "A", "-s", "Warning", "-x", "dropcr.wrn"},
               {"SLMAIL_MAILDIR=" + elsewhere / "box"})
            .status,
        0);
  EXPECT_EQ(messages_in(elsewhere / "box").size(), 2u);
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
    RunResult result = slmail(bbs, words);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(std::regex_match(result.err, std::regex("slmail: [^\n]+\n")))
        << result.err;
    EXPECT_FALSE(file_exists(bbs / "mail"));
  }
}

TEST(Slmail, FileThatCannotBeReadDeliversNothing) {
  TempDir bbs;
  std::filesystem::create_directory(bbs / "adir");
  for (const char *file : {"missing", "adir"}) {
    SCOPED_TRACE(file);
    RunResult result =
        slmail(bbs, {"s", "mail", "-t", "A", "-s", "S", "-x", file});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("slmail: cannot read ") + file + "\n");
    EXPECT_FALSE(file_exists(bbs / "mail"));
  }
}

} // namespace
} // namespace nocarrier::testing
