// What a program says about itself when a person asks, before anything of a
// run: the first argument --help, -h or /? prints its usage, --version its
// version. Any other argument is left to the program: a BBS may pass a node
// number, which the programs ignore.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace nocarrier {

// Whether the argument asks for the usage: --help, -h or /?.
bool asks_for_usage(std::string_view argument);

// The exit status when the first argument asked for the usage or the
// version, which is then on standard output: 0, or 1 when it could not be
// written. Nothing when the arguments ask for neither. The version is
// "PROGRAM (nocarrier) VERSION", or "nocarrier VERSION" for the program of
// that name.
std::optional<int> answer_usage_request(std::span<char *const> arguments,
                                        std::string_view program,
                                        std::string_view usage);

} // namespace nocarrier
