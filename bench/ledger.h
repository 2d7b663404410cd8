// Warning ledgers for the benchmarks: the same bytes for a given size on
// every machine, so that figures from different hosts compare.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nocarrier::bench {

// The offender whose warnings are counted; about one record in twenty.
inline constexpr std::string_view ledger_offender = "JOHN DOE";

// A ledger of this many records as talwick writes them (name, CR LF): caller
// names of 8 to 30 upper-case letters with a blank or two inside.
std::string ledger_records(std::size_t count);

} // namespace nocarrier::bench
