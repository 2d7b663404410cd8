/*
 * Appends a warning record to the ledger and counts the records that hold a name. The append comes
 * first and returns its file number, under which the count opens the ledger afresh for Input.
 */
#include "node/ledger.h"

namespace nocarrier {

int append_warning(std::string_view name) {
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Append, file_number, ledger,
                 site::open_ledger_for_warning, ledger_links);
  write_text(file_number, name, Separator::EndOfLine, site::write_warning);
  commit_text_file(file_number, site::commit_warning); // before the count
  close_text_file({file_number}, site::close_ledger_after_warning);
  return file_number;
}

std::int16_t count_warnings(std::string_view name, int file_number) {
  std::int16_t count = 0;
  // The number must be free again here, as append_warning leaves it by closing the file.
  open_text_file(OpenMode::Input, file_number, ledger,
                 site::open_ledger_for_count);
  read_ledger(file_number, [&](std::optional<std::string_view> record) {
    if (counts_for(record, name))
      add_warning(count);
  });
  close_text_file({file_number}, site::close_ledger_after_count);
  return count;
}

} // namespace nocarrier
