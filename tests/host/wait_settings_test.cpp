// The waits that the environment sets: whole seconds, in range, or none.
#include "host/common/wait_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace nocarrier::host {
namespace {

using std::chrono::seconds;

// Feeds wait_setting texts with a lowest allowed wait and compares the seconds or nullopt it
// returns. Both bounds are inclusive: 1 passes from a lowest of 1 and 86400 passes, while 86401
// does not. A sign, a blank, a unit, an empty text or a number of twenty digits gives nullopt, but
// leading zeros are accepted, 0060 being 60.
TEST(WaitSetting, WholeSecondsInRangeOrNone) {
  struct Case {
    std::string_view text;
    seconds lowest;
    std::optional<seconds> wait;
  };
  // clang-format off
  const Case cases[] = {
      {"0",      seconds(0), seconds(0)},
      {"0",      seconds(1), std::nullopt},
      {"1",      seconds(1), seconds(1)},
      {"86400",  seconds(1), seconds(86400)},
      {"86401",  seconds(1), std::nullopt},
      {"0060",   seconds(0), seconds(60)},
      {"",       seconds(0), std::nullopt},
      {"-1",     seconds(0), std::nullopt},
      {"+5",     seconds(0), std::nullopt},
      {" 5",     seconds(0), std::nullopt},
      {"5 ",     seconds(0), std::nullopt},
      {"2m",     seconds(0), std::nullopt},
      {"99999999999999999999", seconds(0), std::nullopt},
  };
  // clang-format on
  for (const Case &c : cases)
    EXPECT_EQ(wait_setting(c.text, c.lowest), c.wait)
        << '"' << c.text << "\" from " << c.lowest.count();
}

} // namespace
} // namespace nocarrier::host
