// The bounds of a run's waits that the environment sets in whole seconds:
// how long a run waits for another run to let go of a hold before it gives
// up (NOCARRIER_HOLD_WAIT, or a minute; the hold is waited for in turn with
// the other waiters, so under load a run waits for the runs before it, one
// count of the ledger each), and how long a command may run.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace nocarrier::host {

inline constexpr std::chrono::seconds default_hold_wait{60};
// The longest wait a setting may give: a day.
inline constexpr std::chrono::seconds longest_wait{24L * 60 * 60};

// TEXT as a whole number of seconds from LOWEST to the longest wait, or
// nothing when it is no such number.
std::optional<std::chrono::seconds> wait_setting(std::string_view text,
                                                 std::chrono::seconds lowest);

// The wait that the setting (NOCARRIER_HOLD_WAIT, or null when it is not
// set) gives. A value that is no whole number of seconds from 0 to a day
// gives the default, and says so on standard error.
std::chrono::seconds hold_wait_from(const char *setting);

} // namespace nocarrier::host
