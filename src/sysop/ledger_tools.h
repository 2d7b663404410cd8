// nocarrier tally and nocarrier forgive: the ledger as talwick counts it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace nocarrier::sysop {

int run_tally(std::span<const std::string> arguments);
int run_forgive(std::span<const std::string> arguments);

// A forgive cut short (killed) leaves the new ledger that it was writing
// beside the old one, of the old one's name with ".new" added (beside the
// file a link leads to): that file, if there is one.
std::optional<std::filesystem::path> left_over_ledger();

} // namespace nocarrier::sysop
