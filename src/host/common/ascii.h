// The one case mapping of DOS, a to z and A to Z; every other byte, those
// above 7Fh with them, stays as it is. It sits at the bottom of the tree, in
// the host layer, because the host's name rules need it and everything
// above (the runtime's names, the caller, the interpreter) may use it.
#pragma once

#include <string>
#include <string_view>

namespace nocarrier::host {

constexpr char to_upper_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char to_lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string to_upper_ascii(std::string_view text) {
  std::string result(text);
  for (char &c : result)
    c = to_upper_ascii(c);
  return result;
}

inline std::string to_lower_ascii(std::string_view text) {
  std::string result(text);
  for (char &c : result)
    c = to_lower_ascii(c);
  return result;
}

} // namespace nocarrier::host
