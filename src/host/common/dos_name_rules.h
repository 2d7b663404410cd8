// The DOS rules for names that every host applies the same way: which names
// DOS can hold and how it matches a name against a pattern with * and ?.
#pragma once

#include <string_view>

namespace nocarrier::host {

// A host name is a valid DOS name when it is 1 to 8 bytes, optionally
// followed by "." and 1 to 3 bytes, with none of the bytes DOS refuses.
bool valid_dos_name(std::string_view host_name);

// Both names are compared in their 8+3 blank-padded form: in the pattern a
// * fills the rest of its field with ?, and ? matches any byte, the padding
// included.
bool matches_dos_pattern(std::string_view pattern, std::string_view dos_name);

} // namespace nocarrier::host
