#include "logon/offender.h"

#include "node/ledger.h"
#include "node/report.h"
#include "node/warning_mail.h"
#include "textio/command.h"
#include "textio/failure.h"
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

void send_mails(std::string_view name) {
  run_command(report_mail_command, site::mail_report);
  if (std::string_view reason = no_warning_mail_reason(name); reason.empty())
    run_command(warning_mail_command(name), site::mail_warning);
  else
    log_offender_event(name, "gets no warning mail: " + std::string(reason));
  // Both mails are on their way: the report has served.
  remove_files(report, site::remove_report);
}

} // namespace nocarrier
