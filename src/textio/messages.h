// The message table: every text a run can be reported with.
#pragma once

#include <cstdint>
#include <string_view>

namespace nocarrier {

// The table holds what a run writes; the original's further texts (start-up
// codes, pieces of other reports, failures of operations these programs do
// not have) are left out, since nothing here could write them.
enum class MessageGroup : std::uint8_t {
  RunFailure,   // by failure number
  ReportPiece,  // the pieces a report is made of
  SetUpFailure, // reported as the text alone, without a location
};

struct Message {
  MessageGroup group;
  std::uint8_t number;
  std::string_view text;
};

// The entry, or nullptr when the table has none.
const Message *find_message(MessageGroup group, std::uint8_t number);

// Numbers of the entries of the groups other than RunFailure.
namespace piece {
inline constexpr std::uint8_t in = 1, module = 2, at_address = 3,
                              hit_any_key = 4;
}
namespace set_up {
inline constexpr std::uint8_t run_time_initialization = 1, out_of_memory = 2;
}

} // namespace nocarrier
