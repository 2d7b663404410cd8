// Texts as the runtime holds them: at most 32767 bytes, the most a string
// of the system may have.
#pragma once

#include "textio/report_site.h"

#include <string>
#include <string_view>

namespace nocarrier {

// Joins two texts; 5 "Illegal function call" when the result would reach
// 32768 bytes.
std::string join_texts(std::string_view first, std::string_view second,
                       ReportSite where);

} // namespace nocarrier
