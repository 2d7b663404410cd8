// What a program says about itself when a person asks, before anything of a
// run: the first argument --help, -h or /? prints its usage, --version its
// version. Any other argument is left to the program: a BBS may pass a node
// number, which the programs ignore.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace nocarrier {

// The exit status when the first argument asked for the usage or the
// version, which is then on standard output: 0, or 1 when it could not be
// written. Nothing when the arguments ask for neither.
std::optional<int> answer_usage_request(std::span<char *const> arguments,
                                        std::string_view program,
                                        std::string_view usage);

} // namespace nocarrier
