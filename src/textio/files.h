// Text record files: DOS text files of CR LF lines, opened under file
// numbers 1 to 255, read and written through one 512-byte buffer each.
#pragma once

#include "textio/file_table.h"
#include "textio/record_reading.h"
#include "textio/report_site.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace nocarrier {

enum class Separator : std::uint8_t { EndOfLine, NextZone, NoSeparator };

int next_free_file_number();

// A file that must be created first is created with the link rule given:
// a symbolic link in its place is replaced unless the rule follows it.
void open_text_file(OpenMode mode, int number, std::string_view name,
                    ReportSite where,
                    host::LinkRule links = host::LinkRule::Replace);

// Warns the sysop (warn_sysop) of each file that the run could not hold
// against the runs on other nodes, for its file system takes no locks. Each
// open for writing does this itself.
void warn_of_unheld_files();

std::string read_line(int number, ReportSite where);

// One line as read_line reads it, without a copy where it lies whole in the
// buffer: the result stays valid until the next operation on the file. A
// line too long for a text does not fail: it is read to its end and given
// as no value.
std::optional<std::string_view> read_record(int number, std::string &line,
                                            ReportSite where);

// Reads the file to its end and calls visit with each record as
// read_record gives it, a std::optional<std::string_view> valid during the
// call only: the same as calling at_end_of_file, with end_test for its
// failures, and read_record until the end, without their look-ups. visit
// may ask for the read offset but must not read or close the file. A
// template, so that visit is compiled into the loop: a long ledger is read
// at the speed of the scan.
template <class Visit>
void read_records(int number, Visit &&visit, ReportSite end_test,
                  ReportSite where) {
  OpenFile &file = *open_file(number, end_test);
  if (file.mode != OpenMode::Input)
    raise_failure(BadFileMode, end_test);
  for (std::string line; reading::byte_ahead(file, end_test);) {
    // The lines whole in the buffer need no end test between them: none
    // holds the end of data, and the buffer is refilled only after them.
    // One scan of the buffer finds all their ends.
    reading::LineScan scan = reading::line_scan(file);
    for (std::string_view text; reading::take_whole_line(file, scan, text);)
      visit(std::optional(text));
    if (reading::byte_ahead(file, end_test))
      visit(reading::collect_record(file, line, where));
  }
}

// Where in the file of an Input file the next byte to read lies.
std::uint64_t read_offset(int number, ReportSite where);

// -1 when no byte is left to read, else 0.
std::int16_t at_end_of_file(int number, ReportSite where);

// The identity of the open file; no value when the host cannot tell.
std::optional<host::FileIdentity> identity_of(int number, ReportSite where);

void write_text(int number, std::string_view text, Separator separator,
                ReportSite where);

void write_integer(int number, std::int16_t value, Separator separator,
                   ReportSite where);

// Writes out the bytes waiting in the file's buffer and has them put on
// the disk, with the file's directory entry, so that a crash of the
// machine after it loses none of what was written.
void commit_text_file(int number, ReportSite where);

void close_text_file(std::initializer_list<int> numbers, ReportSite where);

void close_all_files(ReportSite where);

// Writes out and closes one open file and forgets it, whatever happens; the
// failure number of the first thing that went wrong, or 0. How termination
// closes what is left without stopping at the first failure.
FailureNumber close_open_file(OpenFileRef file);

} // namespace nocarrier
