// What happens to a caller who dropped carrier: one more warning in the
// ledger, a report to the sysop, the sysop's warning text to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nocarrier {

void handle_offender(std::string_view name);

// The file number used, for count_warnings to reuse.
int append_warning(std::string_view name);

std::int16_t count_warnings(std::string_view name, int file_number);

void send_mails(std::string_view name);

} // namespace nocarrier
