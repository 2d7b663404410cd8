/*
 * Writes the two-line report for one offender anew, the count in its second line. Each line is put
 * together from several writes: NextZone sets the name in a print zone of its own, NoSeparator
 * lets the next piece follow directly, and EndOfLine closes the line.
 */
#include "node/report.h"

#include "textio/files.h"

namespace nocarrier {

void write_report(std::string_view name, std::int16_t count) {
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Output, file_number, report, site::open_report);
  write_text(file_number, name, Separator::NextZone, site::write_report_name);
  write_text(file_number,
             "has dropped carrier to log off, and has been notified.",
             Separator::EndOfLine, site::write_report_dropped);
  write_text(file_number, name, Separator::NextZone,
             site::write_report_name_again);
  write_text(file_number, "has been warned ", Separator::NoSeparator,
             site::write_report_warned);
  write_integer(file_number, count, Separator::NoSeparator,
                site::write_report_count);
  write_text(file_number, " times.", Separator::EndOfLine,
             site::write_report_times);
  close_text_file({file_number}, site::close_report);
}

} // namespace nocarrier
