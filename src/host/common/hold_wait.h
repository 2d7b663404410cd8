// How long a run waits for another run to let go of a hold before it gives
// up: the whole seconds that NOCARRIER_HOLD_WAIT gives, or a minute. The
// hold is waited for in turn with the other waiters, so under load a run
// waits for the runs before it, one count of the ledger each.
#pragma once

#include <chrono>

namespace nocarrier::host {

inline constexpr std::chrono::seconds default_hold_wait{60};

// The wait that the setting (NOCARRIER_HOLD_WAIT, or null when it is not
// set) gives. A value that is no whole number of seconds from 0 to a day
// gives the default, and says so on standard error.
std::chrono::seconds hold_wait_from(const char *setting);

} // namespace nocarrier::host
