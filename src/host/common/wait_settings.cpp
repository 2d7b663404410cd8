/*
 * Reads a wait in whole seconds by strict parsing, with the lower bound left to the caller.
 * hold_wait_from passes 0, so a setting of 0 is a valid wait and not a reason for the default.
 */
#include "host/common/wait_settings.h"

#include <charconv>
#include <cstdio>

namespace nocarrier::host {

std::optional<std::chrono::seconds> wait_setting(std::string_view text,
                                                 std::chrono::seconds lowest) {
  long long seconds = 0;
  const char *end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, seconds);
  // from_chars takes a minus sign, so -0 would pass as 0 without the look at the first character.
  // Comparing stop with end refuses 60s, and a number too large for long long comes back as an
  // error.
  if (text.empty() || text.front() < '0' || text.front() > '9' ||
      error != std::errc() || stop != end || seconds < lowest.count() ||
      seconds > longest_wait.count())
    return std::nullopt;
  return std::chrono::seconds(seconds);
}

std::chrono::seconds hold_wait_from(const char *setting) {
  if (setting == nullptr)
    return default_hold_wait;
  if (auto wait = wait_setting(setting, std::chrono::seconds(0)))
    return *wait;
  std::fprintf(stderr,
               "nocarrier: NOCARRIER_HOLD_WAIT=\"%s\" is no whole number of "
               "seconds from 0 to %lld; waiting %lld seconds for a hold\n",
               setting, static_cast<long long>(longest_wait.count()),
               static_cast<long long>(default_hold_wait.count()));
  return default_hold_wait;
}

} // namespace nocarrier::host
