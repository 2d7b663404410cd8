#include "logon/offender.h"

#include "logon/caller.h"
#include "logon/ledger.h"
#include "logon/report.h"
#include "logon/warning_mail.h"
#include "textio/command.h"
#include "textio/files.h"
#include "textio/removal.h"

namespace nocarrier {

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

void send_mails(std::string_view name) {
  run_command(report_mail_command, site::mail_report);
  if (gets_warning_mail(name))
    run_command(warning_mail_command(name), site::mail_warning);
  // Both mails are on their way: the report has served.
  remove_files(report, site::remove_report);
}

} // namespace nocarrier
