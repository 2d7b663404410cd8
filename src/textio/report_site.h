// The address a failure report shows for the call site that failed.
#pragma once

#include <cstdint>

namespace nocarrier {

struct ReportSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(ReportSite, ReportSite) = default;
};

namespace site {
#define REPORT_SITE(name, segment, offset)                                     \
  inline constexpr ReportSite name{segment, offset};
#include "textio/report_sites.def"
#undef REPORT_SITE
} // namespace site

} // namespace nocarrier
