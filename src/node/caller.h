// Who is on line now: line 10 of the BBS drop file, in normal form.
#pragma once

#include "host/dos.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nocarrier {

struct Caller {
  std::string name;
  // The DOOR.SYS the BBS wrote for this logon, where the host can tell.
  std::optional<host::FileIdentity> drop_file;
};

// Opens, reads and closes "qevcfg.bbs" and then DOOR.SYS in the door
// directory that its second line names.
Caller read_caller();

std::string normalise_name(std::string_view text);

// Blanks (0x20 only) off the end, then off the start.
std::string strip_blanks(std::string_view text);

// What strip_blanks keeps, as a part of the text itself: for comparing
// without a copy.
// Inline: the count strips every record of the ledger through it.
inline std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  return text;
}

} // namespace nocarrier
