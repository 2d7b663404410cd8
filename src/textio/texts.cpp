/*
 * Joins two texts into a fresh string, measuring them first: 32767 bytes together pass, 32768
 * raise the failure.
 */
#include "textio/texts.h"

#include "textio/failure.h"

namespace nocarrier {

std::string join_texts(std::string_view first, std::string_view second,
                       ReportSite where) {
  if (first.size() + second.size() >= 32768)
    raise_failure(IllegalFunctionCall, where);
  std::string joined(first);
  joined += second;
  return joined;
}

} // namespace nocarrier
