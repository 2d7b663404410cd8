// The ledger of warnings: one record a line, each a warning for the name it
// holds. Written here, and read here for every program: talwick and
// nocarrier count with these, so that they always agree.
#pragma once

#include "node/caller.h"
#include "node/node_files.h"
#include "textio/files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nocarrier {

// The one file that may be a symbolic link, to the file that nodes share,
// made before that file: the first append creates it through the link.
inline constexpr host::LinkRule ledger_links = host::LinkRule::Follow;

// One warning more; the count stops at its top.
inline void add_warning(std::int16_t &count) {
  count = static_cast<std::int16_t>(count + (count < INT16_MAX ? 1 : 0));
}

// One more warning for the name: its record appended to the ledger, on the
// disk before the count reads it back. The file number used, for
// count_warnings to reuse.
int append_warning(std::string_view name);

// The records of the ledger that count for the name, opened under the
// number given.
std::int16_t count_warnings(std::string_view name, int file_number);

// Reads the ledger open for Input under the number to its end and hands
// visit each record as read_records gives it; record_name tells the name
// it holds, counts_for whether it holds a given one.
template <class Visit> void read_ledger(int file_number, Visit &&visit) {
  read_records(file_number, visit, site::ledger_end_test,
               site::read_ledger_record);
}

// The whole ledger, opened, read and closed: visit gets each record as
// read_ledger gives it and the offset of the byte after it.
template <class Visit> void read_whole_ledger(Visit &&visit) {
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Input, file_number, ledger, site::open_whole_ledger);
  read_ledger(file_number, [&](std::optional<std::string_view> record) {
    visit(record, read_offset(file_number, site::whole_ledger_offset));
  });
  close_text_file({file_number}, site::close_whole_ledger);
}

// The name a record holds: the line without the blanks at both ends, or
// none for a record too long to be a name, which counts for nobody.
inline std::optional<std::string_view>
record_name(std::optional<std::string_view> record) {
  return record ? std::optional(without_blanks(*record)) : std::nullopt;
}

// Whether the record counts for the name: whether it holds the name. Most
// records are told apart from the name by their first byte, before any
// blank is stripped: where neither that byte nor the name's first is a
// blank, the two must be the same.
inline bool counts_for(std::optional<std::string_view> record,
                       std::string_view name) {
  if (record && !record->empty() && !name.empty() && record->front() != ' ' &&
      record->front() != name.front())
    return false;
  return record_name(record) == name;
}

} // namespace nocarrier
