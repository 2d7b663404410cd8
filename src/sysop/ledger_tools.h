// What tally and forgive share: the ledger as talwick counts it.
#pragma once

#include "textio/failure.h"

#include <string>
#include <string_view>

namespace nocarrier::sysop {

// A name as the sysop typed it, as talwick would have recorded it.
std::string recorded_name(const std::string &typed);

// The ledger cannot be read: said on standard error; the exit status.
int unreadable(std::string_view command, FailureNumber failure);

} // namespace nocarrier::sysop
