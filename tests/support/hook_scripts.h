// A sample hook script of examples/ (its path there, such as
// "hooks/logon.sh") as a sysop sets it up: the lines that set each named
// variable (at the start of a line, up to its end) replaced by the value for
// this BBS, the rest as it stands.
#pragma once

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nocarrier::testing {

inline std::string configured_hook(
    const std::string &name,
    const std::vector<std::pair<std::string, std::string>> &settings) {
  std::string text = read_file(source_file("examples/" + name));
  for (const auto &[setting, value] : settings) {
    std::size_t start = text.find("\n" + setting);
    EXPECT_NE(start, std::string::npos) << name << " sets no " << setting;
    if (start == std::string::npos)
      continue;
    start += 1 + setting.size();
    std::size_t end = text.find_first_of("\r\n", start);
    text.replace(start, end - start, value);
  }
  return text;
}

} // namespace nocarrier::testing
