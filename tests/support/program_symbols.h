// What a built program holds, as nm shows its symbols.
#pragma once

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace nocarrier::testing {

// The names among these that the symbols of the program hold, by the nm
// given.
inline std::vector<std::string>
symbols_among(const std::string &nm, const std::string &program,
              std::span<const char *const> names) {
  RunResult symbols =
      run(Invocation{nm, {"-C", program}, ".", environment_with({}), ""});
  EXPECT_EQ(symbols.status, 0) << symbols.err;
  EXPECT_NE(symbols.out, "");
  std::vector<std::string> found;
  for (const char *name : names)
    if (symbols.out.find(name) != std::string::npos)
      found.emplace_back(name);
  return found;
}

} // namespace nocarrier::testing
