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

void write_report(std::string_view name, std::int16_t count);

void send_mails(std::string_view name);

// Whether the caller gets the sysop's warning text: the name is safe on a
// command line, and the mail command with it fits on one.
bool gets_warning_mail(std::string_view name);

// A name that may stand bare on a command line: letters, digits, blanks,
// ". ' - _" and bytes from 0x80, and no word that begins with "-".
bool is_command_safe(std::string_view name);

} // namespace nocarrier
