/*
 * Checks host names against the 8.3 form and matches names against wildcard patterns. The check
 * takes the name as given, lower case included; matching first pads and upper-cases both sides
 * into eleven bytes, then compares them place by place.
 */
#include "host/common/dos_name_rules.h"

#include "host/common/ascii.h"

#include <algorithm>
#include <array>

namespace nocarrier::host {

namespace {

bool refused_in_name(char c) {
  constexpr std::string_view refused = " \"*?/\\+,:;<=>[]|.";
  // Without the cast, bytes above 7Fh would be negative where char is signed and be refused as
  // control characters. The dot in the list catches a second one, as in A.B.C.
  return static_cast<unsigned char>(c) < 0x20 ||
         refused.find(c) != std::string_view::npos;
}

using PaddedName = std::array<char, 11>;

// Bytes past the width are dropped, and so is whatever follows a * in its field: A*B fills the
// same as A*.
void fill_field(PaddedName &padded, std::size_t offset, std::size_t width,
                std::string_view field) {
  for (std::size_t i = 0; i < width && i < field.size(); ++i) {
    if (field[i] == '*') {
      std::fill(padded.begin() + offset + i, padded.begin() + offset + width,
                '?');
      return;
    }
    padded[offset + i] = to_upper_ascii(field[i]);
  }
}

PaddedName padded_form(std::string_view name) {
  PaddedName padded;
  padded.fill(' ');
  std::size_t dot = name.find('.');
  fill_field(padded, 0, 8, name.substr(0, dot));
  if (dot != std::string_view::npos) {
    fill_field(padded, 8, 3, name.substr(dot + 1));
  }
  return padded;
}

} // namespace

bool valid_dos_name(std::string_view host_name) {
  std::size_t dot = host_name.find('.');
  std::string_view base = host_name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos
                                   ? std::string_view{}
                                   : host_name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) {
    return false;
  }
  // README. passes the length test with its empty extension, so the trailing dot is refused here.
  if (dot != std::string_view::npos && extension.empty()) {
    return false;
  }
  return std::none_of(base.begin(), base.end(), refused_in_name) &&
         std::none_of(extension.begin(), extension.end(), refused_in_name);
}

bool matches_dos_pattern(std::string_view pattern, std::string_view dos_name) {
  PaddedName wanted = padded_form(pattern);
  PaddedName name = padded_form(dos_name);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != name[i]) {
      return false;
    }
  }
  return true;
}

} // namespace nocarrier::host
