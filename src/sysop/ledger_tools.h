// nocarrier tally and nocarrier forgive: the ledger as talwick counts it.
#pragma once

#include <span>
#include <string>

namespace nocarrier::sysop {

int run_tally(std::span<const std::string> arguments);
int run_forgive(std::span<const std::string> arguments);

} // namespace nocarrier::sysop
