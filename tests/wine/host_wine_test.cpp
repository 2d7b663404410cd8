// The Win32 host's table from GetLastError codes to DOS outcomes, checked
// by a program of the Windows build.
#include "wine_bbs.h"

#include <gtest/gtest.h>

namespace nocarrier::testing {
namespace {

TEST(Win32Host, EachErrorCodeGivesItsDosOutcome) {
  RunResult result =
      run_under_wine(".", {windows_program("error_table_check.exe")}, {});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
}

} // namespace
} // namespace nocarrier::testing
