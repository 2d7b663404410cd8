// The ledger of warnings: one record a line, each a warning for the name it
// holds. talwick and nocarrier count with these, so that they always agree.
#pragma once

#include "logon/caller.h"
#include "textio/files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nocarrier {

inline constexpr std::string_view ledger = "warning.lst";

// One warning more; the count stops at its top.
inline void add_warning(std::int16_t &count) {
  count = static_cast<std::int16_t>(count + (count < INT16_MAX ? 1 : 0));
}

// Reads the ledger open for Input under the number to its end and hands
// count the name of each record: the line without the blanks at both ends,
// or none for a record too long to be a name, which counts for nobody.
template <class Count> void read_ledger(int file_number, Count count) {
  source_location end_test = source_location::current();
  read_records(
      file_number,
      [&](std::optional<std::string_view> record) {
        count(record ? std::optional(without_blanks(*record)) : std::nullopt);
      },
      end_test);
}

} // namespace nocarrier
