/*
 * Turns the text of a setting into a wait, and falls back to the default with a message on
 * standard error when the text does not qualify.
 */
#include "host/common/hold_wait.h"

#include <cstdio>
#include <string_view>

namespace nocarrier::host {

std::chrono::seconds hold_wait_from(const char *setting) {
  if (setting == nullptr)
    return default_hold_wait;
  constexpr long longest = 24L * 60 * 60;
  std::string_view text(setting);
  long seconds = 0;
  // Five characters are enough for the longest wait, 86400; 99999 gets through here and is stopped
  // by the comparison with longest.
  bool whole = !text.empty() && text.size() <= 5;
  for (char digit : text) {
    whole = whole && digit >= '0' && digit <= '9';
    seconds = seconds * 10 + (digit - '0');
  }
  if (whole && seconds <= longest)
    return std::chrono::seconds(seconds);
  std::fprintf(stderr,
               "nocarrier: NOCARRIER_HOLD_WAIT=\"%s\" is no whole number of "
               "seconds from 0 to %ld; waiting %lld seconds for a hold\n",
               setting, longest,
               static_cast<long long>(default_hold_wait.count()));
  return default_hold_wait;
}

} // namespace nocarrier::host
