// What happens to a caller who dropped carrier: one more warning in the
// ledger, a report to the sysop, the sysop's warning text to the caller.
#pragma once

#include <string_view>

namespace nocarrier {

void handle_offender(std::string_view name);

void send_mails(std::string_view name);

} // namespace nocarrier
