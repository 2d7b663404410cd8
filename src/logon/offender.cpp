#include "logon/offender.h"

#include "logon/caller.h"
#include "logon/ledger.h"
#include "logon/warning_mail.h"
#include "textio/command.h"
#include "textio/files.h"
#include "textio/removal.h"

namespace nocarrier {

namespace {

// The sysop's report: written for the mail program to send, removed once
// it has gone.
constexpr std::string_view report = "dropcr.per";

} // namespace

void handle_offender(std::string_view name) {
  check_command_interpreter(
      site::check_interpreter); // for the mails, before the record
  int file_number = append_warning(name);
  std::int16_t count = count_warnings(name, file_number);
  write_report(name, count);
  send_mails(name);
}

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
  open_text_file(OpenMode::Input, file_number, ledger,
                 site::open_ledger_for_count);
  read_ledger(file_number, [&](std::optional<std::string_view> record) {
    if (counts_for(record, name))
      add_warning(count);
  });
  close_text_file({file_number}, site::close_ledger_after_count);
  return count;
}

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

void send_mails(std::string_view name) {
  run_command("slmail s mail -t sysop -s Dropped Carrier -x dropcr.per",
              site::mail_report);
  if (gets_warning_mail(name))
    run_command(warning_mail_command(name), site::mail_warning);
  // Both mails are on their way: the report has served.
  remove_files(report, site::remove_report);
}

} // namespace nocarrier
