// nocarrier check: everything talwick and talwend will meet in a BBS node
// directory, found without writing anything there.
#pragma once

#include <span>
#include <string>

namespace nocarrier::sysop {

int run_check(std::span<const std::string> arguments);

} // namespace nocarrier::sysop
