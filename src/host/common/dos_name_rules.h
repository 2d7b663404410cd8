// The DOS rules for names that every host applies the same way: which names
// DOS can hold, how it matches a name against a pattern with * and ?, and
// its only case mapping, a to z.
#pragma once

#include <string>
#include <string_view>

namespace nocarrier::host {

// A host name is a valid DOS name when it is 1 to 8 bytes, optionally
// followed by "." and 1 to 3 bytes, with none of the bytes DOS refuses.
bool valid_dos_name(std::string_view host_name);

// Both names are compared in their 8+3 blank-padded form: in the pattern a
// * fills the rest of its field with ?, and ? matches any byte, the padding
// included.
bool matches_dos_pattern(std::string_view pattern, std::string_view dos_name);

// The bytes a to z as A to Z, and back; every other byte stays.
std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);

} // namespace nocarrier::host
