// What a fuzzer does when the code under test disagrees with what it must
// do: says so on standard error and aborts, which libFuzzer records as a
// crash together with the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace nocarrier::fuzz {

// A byte string in a form that can be read on a terminal, cut short when
// long.
inline std::string shown(std::string_view bytes) {
  constexpr std::size_t most = 160;
  std::string text = "\"";
  for (unsigned char c : bytes.substr(0, most)) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  text += "\"";
  if (bytes.size() > most)
    text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

[[noreturn]] inline void finding(const std::string &what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

} // namespace nocarrier::fuzz
