#include "logon/offender.h"

#include "logon/caller.h"
#include "textio/command.h"
#include "textio/files.h"
#include "textio/removal.h"

namespace nocarrier {

namespace {

constexpr std::string_view ledger = "warning.lst";
constexpr std::string_view report = "dropcr.per";
// The warning mail command, the offender's name between these.
constexpr std::string_view warning_head = "slmail s mail -t ";
constexpr std::string_view warning_tail = " -s Dropped Carrier -x dropcr.wrn";

} // namespace

void handle_offender(std::string_view name) {
  check_command_interpreter(); // for the mails, before the record
  int file_number = append_warning(name);
  std::int16_t count = count_warnings(name, file_number);
  write_report(name, count);
  send_mails(name);
}

int append_warning(std::string_view name) {
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Append, file_number, ledger);
  write_text(file_number, name, Separator::EndOfLine);
  close_text_file({file_number});
  return file_number;
}

std::int16_t count_warnings(std::string_view name, int file_number) {
  std::int16_t count = 0;
  open_text_file(OpenMode::Input, file_number, ledger);
  for (std::string field; at_end_of_file(file_number) == 0;) {
    // One field's room for every record; the count stops at its top.
    if (without_blanks(read_field(file_number, field)) == name)
      count += count < INT16_MAX ? 1 : 0;
  }
  close_text_file({file_number});
  return count;
}

void write_report(std::string_view name, std::int16_t count) {
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Output, file_number, report);
  write_text(file_number, name, Separator::NextZone);
  write_text(file_number,
             "has dropped carrier to log off, and has been notified.",
             Separator::EndOfLine);
  write_text(file_number, name, Separator::NextZone);
  write_text(file_number, "has been warned ", Separator::NoSeparator);
  write_integer(file_number, count, Separator::NoSeparator);
  write_text(file_number, " times.", Separator::EndOfLine);
  close_text_file({file_number});
}

void send_mails(std::string_view name) {
  run_command("slmail s mail -t sysop -s Dropped Carrier -x dropcr.per");
  // A name too long for a command line gets no warning mail, like a name
  // that is not safe on one: failing here would stop every later logon
  // until the next normal logoff. The length is known before the join,
  // which fails for a text that grows too long.
  if (is_command_safe(name) &&
      warning_head.size() + name.size() + warning_tail.size() <=
          max_command_length)
    run_command(join_texts(join_texts(warning_head, name), warning_tail));
  remove_files(report);
}

bool is_command_safe(std::string_view name) {
  bool word_start = true;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    bool allowed = (byte >= 'A' && byte <= 'Z') ||
                   (byte >= 'a' && byte <= 'z') ||
                   (byte >= '0' && byte <= '9') || byte >= 0x80 ||
                   std::string_view(" .'-_").find(c) != std::string_view::npos;
    if (!allowed || (word_start && c == '-'))
      return false;
    word_start = c == ' ';
  }
  return true;
}

} // namespace nocarrier
