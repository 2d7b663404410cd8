// The text of a DOS command tail (count byte, text, CR), without either.
#pragma once

#include <string_view>

namespace nocarrier::host {

inline std::string_view command_tail_text(std::string_view tail) {
  return tail.empty()
             ? tail
             : tail.substr(1, static_cast<unsigned char>(tail.front()));
}

} // namespace nocarrier::host
