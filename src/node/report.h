// The sysop's report of an offender: written for the mail program to send,
// removed once it has gone. nocarrier sends a test report the same way.
#pragma once

#include "node/node_files.h"

#include <cstdint>
#include <string_view>

namespace nocarrier {

inline constexpr std::string_view report_mail_command =
    "slmail s mail -t sysop -s Dropped Carrier -x dropcr.per";

// The two lines, the name in a print zone before each, and the count.
void write_report(std::string_view name, std::int16_t count);

} // namespace nocarrier
