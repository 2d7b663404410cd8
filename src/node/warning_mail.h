// The sysop's warning text reaches an offender by a mail whose command line
// holds the name: which names can have it. nocarrier checks names with
// these, so that it tells what a logon will do.
#pragma once

#include <string>
#include <string_view>

namespace nocarrier {

inline constexpr std::string_view warning_mail_start = "slmail s mail -t ";
inline constexpr std::string_view warning_mail_end =
    " -s Dropped Carrier -x dropcr.wrn";

// Why the caller gets no warning text, for the sysop; empty where they get
// it: the name is safe on a command line, and the mail command with it fits
// on one.
std::string_view no_warning_mail_reason(std::string_view name);

// The command that mails the sysop's warning text to the caller.
std::string warning_mail_command(std::string_view name);

// A name that may stand bare on a command line: letters, digits, blanks,
// ". ' - _" and bytes from 0x80, and no word that begins with "-".
bool is_command_safe(std::string_view name);

} // namespace nocarrier
