// The sample mail program: one message into a Maildir for good words, a
// one-line complaint and nothing delivered for bad ones.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

RunResult slmail(const TempDir &directory,
                 const std::vector<std::string> &words,
                 const std::string &maildir = "SLMAIL_MAILDIR") {
  return run({source_file("examples/slmail"),
              words,
              directory.path(),
              environment_with({maildir}),
              {}});
}

std::vector<fs::path> messages_in(const std::string &maildir) {
  std::vector<fs::path> found;
  for (const auto &entry : fs::directory_iterator(maildir + "/new"))
    found.push_back(entry.path());
  return found;
}

// The message with its Date: header checked and masked.
std::string with_date_masked(const std::string &message) {
  static const std::regex date(
      "\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}\n");
  return std::regex_replace(message, date, "\nDate: (date)\n");
}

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
  EXPECT_EQ(with_date_masked(read_file(messages[0])),
            "To: JOHN DOE\nSubject: Dropped Carrier\nDate: (date)\n\n"
            "JOHN DOE      has dropped carrier.\n"
            "JOHN DOE      has been warned  3  times.\n");
  EXPECT_TRUE(fs::is_empty(bbs / "mail/tmp"));
  EXPECT_TRUE(fs::is_empty(bbs / "mail/cur"));
}

TEST(Slmail, EachMessageIsAFileOfItsOwnInTheMaildirGiven) {
  TempDir bbs;
  TempDir elsewhere;
  write_file(bbs / "dropcr.wrn", "Please log off.\r\n");
  for (int message = 0; message < 2; ++message)
    EXPECT_EQ(
        slmail(bbs,
               {"s", "mail", "-t", "A", "-s", "Warning", "-x", "dropcr.wrn"},
               "SLMAIL_MAILDIR=" + elsewhere / "box")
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
