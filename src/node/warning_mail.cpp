#include "node/warning_mail.h"

#include "textio/command.h"
#include "textio/texts.h"

namespace nocarrier {

std::string_view no_warning_mail_reason(std::string_view name) {
  if (!is_command_safe(name))
    return "only letters, digits, blanks and . ' - _ are safe on a command "
           "line";
  // A name too long for a command line gets no warning mail, like a name
  // that is not safe on one: failing here would stop every later logon
  // until the next normal logoff.
  if (warning_mail_start.size() + name.size() + warning_mail_end.size() >
      max_command_length)
    return "the mail command would be too long for a command line";
  return {};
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

std::string warning_mail_command(std::string_view name) {
  std::string command =
      join_texts(warning_mail_start, name, site::join_warning_mail_start);
  return join_texts(command, warning_mail_end, site::join_warning_mail_end);
}

} // namespace nocarrier
