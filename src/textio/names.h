// File names: every name a program gives becomes an absolute, upper-cased
// DOS path before any file is touched.
#pragma once

#include "textio/failure.h"
#include "textio/report_site.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nocarrier {

enum class OpenMode : std::uint8_t { Input, Append, Output };

inline constexpr std::size_t max_full_path_length = 129;

struct FullPath {
  std::string text;               // at most max_full_path_length bytes
  bool wildcard = false;          // the last component holds * or ?
  std::size_t last_component = 0; // where the last component begins in text
};

// The conversion without raising: failure is 0, or 64 or 68 with path
// unspecified. For the command interpreter, which reports in its own words.
struct NameConversion {
  FullPath path;
  FailureNumber failure = NoFailure;
};
NameConversion convert_name(std::string_view name);

FullPath make_full_path(std::string_view name, ReportSite where);

// Whether a file is open under this full path in a mode that is not among
// the shareable ones.
bool is_open_in_conflict(std::string_view full_path,
                         std::initializer_list<OpenMode> shareable);

// 55 "File already open" when a file is open under this full path in a mode
// that is not among the shareable ones.
void check_not_open(std::string_view full_path,
                    std::initializer_list<OpenMode> shareable,
                    ReportSite where);

} // namespace nocarrier
