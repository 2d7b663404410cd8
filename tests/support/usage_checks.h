// What a person who asks talwick or talwend for its usage or version gets,
// on every host: the answer on standard output, exit status 0, and not a
// byte of the BBS changed. Any other argument (a BBS passes a node number)
// leaves the run as it always was. For a Bbs as in logon_checks.h with
// run_program(program, arguments) and the host's line end in Bbs::newline.
#pragma once

#include "support/logon_scenarios.h"
#include "textio/version.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace nocarrier::testing {

// A BBS where a logon has an offender to report: A dropped carrier, B calls.
template <class Bbs> void set_up_offender(const Bbs &bbs) {
  bbs.caller(door_sys("B"));
  bbs.write("dropcr.chk", "A\r\n");
  bbs.write("warning.lst", "A\r\n");
  bbs.write("dropcr.wrn", "Please log off.\r\n");
}

template <class Bbs>
std::map<std::string, std::string> contents(const Bbs &bbs) {
  std::map<std::string, std::string> files;
  for (const auto &name : bbs.files())
    files[name] = bbs.read(name);
  return files;
}

// Whole lines, each ending in the host's line end.
inline bool is_text_of_lines(const std::string &text,
                             const std::string &newline) {
  if (text.empty() || !text.ends_with(newline))
    return false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(newline, start);
    if (text.find_first_of("\r\n", start) != end)
      return false;
    start = end + newline.size();
  }
  return true;
}

template <class Bbs>
void check_usage_answers(const std::vector<std::string> &programs) {
  for (const auto &program : programs) {
    SCOPED_TRACE(program);
    Bbs bbs;
    set_up_offender(bbs);
    const auto before = contents(bbs);
    std::string usage;
    // The words after the first do not matter.
    for (const char *asked : {"--help", "-h", "/?"}) {
      SCOPED_TRACE(asked);
      RunResult result = bbs.run_program(program, {asked, "1"});
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(result.out.starts_with("Usage: " + program)) << result.out;
      EXPECT_NE(result.out.find("nocarrier check"), std::string::npos);
      EXPECT_TRUE(is_text_of_lines(result.out, Bbs::newline)) << result.out;
      if (usage.empty())
        usage = result.out;
      EXPECT_EQ(result.out, usage);
    }
    RunResult result = bbs.run_program(program, {"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              program + " (nocarrier) " + std::string(version) + Bbs::newline);
    EXPECT_EQ(contents(bbs), before);
    EXPECT_TRUE(bbs.calls().empty());
  }
}

template <class Bbs> void check_other_arguments_are_ignored() {
  const std::vector<std::vector<std::string>> cases = {
      {"1"}, {"1", "--help"}, {"-H"}, {"--versions"}};
  for (const auto &arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    Bbs bbs;
    set_up_offender(bbs);
    expect_quiet_success(bbs.run_program("talwick", arguments));
    EXPECT_EQ(bbs.read("warning.lst"), "A\r\nA\r\n");
    EXPECT_EQ(bbs.calls(), (std::vector{report_mail, warning_mail({"A"})}));
    EXPECT_EQ(bbs.read("dropcr.chk"), "B\r\n");
    expect_quiet_success(bbs.run_program("talwend", arguments));
    EXPECT_FALSE(bbs.has("dropcr.chk"));
  }
}

} // namespace nocarrier::testing
