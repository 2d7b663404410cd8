// The message table: every text a run can be reported with.
#pragma once

#include <cstdint>
#include <string_view>

namespace nocarrier {

enum class MessageGroup : std::uint8_t {
  RunFailure,   // by failure number
  ReportPiece,  // the pieces a report is made of
  OtherFatal,   // reported like failures, without a failure number
  SetUpFailure, // reported as the text alone, without a location
  StartUpCode,  // written after CR LF "run-time error "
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
                              hit_any_key = 4, of = 5, line = 6,
                              no_line_number_in = 7, break_ = 8,
                              redo_from_start = 9, bytes_free = 10,
                              random_number_seed = 11;
}
namespace fatal {
inline constexpr std::uint8_t string_space_corrupt = 1, out_of_stack_space = 2;
}
namespace set_up {
inline constexpr std::uint8_t run_time_initialization = 1, out_of_memory = 2,
                              memory_arena = 3, far_heap_corrupt = 4;
}

} // namespace nocarrier
