#include "node/caller.h"

#include "host/common/ascii.h"
#include "node/node_files.h"
#include "textio/failure.h"
#include "textio/files.h"
#include "textio/texts.h"

namespace nocarrier {

Caller read_caller() {
  int config_file = next_free_file_number();
  open_text_file(OpenMode::Input, config_file, config, site::open_config);
  read_line(config_file, site::skip_config_line);
  std::string door_directory =
      read_line(config_file, site::read_door_directory);
  close_text_file({config_file}, site::close_config);

  // Used as it stands: the sysop writes the trailing backslash.
  std::string door_sys_path =
      join_texts(door_directory, door_sys, site::join_door_sys_path);
  int drop_file = next_free_file_number();
  open_text_file(OpenMode::Input, drop_file, door_sys_path,
                 site::open_door_sys);
  std::optional<host::FileIdentity> drop_file_identity =
      identity_of(drop_file, site::identify_door_sys);
  std::string caller_name;
  std::int16_t line = 0;
  while (at_end_of_file(drop_file, site::door_sys_end_test) == 0) {
    // The count stops at its top instead of wrapping round, so that no line
    // of a huge file is taken for line 10.
    if (line < INT16_MAX)
      ++line;
    std::string text = read_line(drop_file, site::read_door_sys_line);
    if (line == 10)
      caller_name = std::move(text);
  }
  close_text_file({drop_file}, site::close_door_sys);
  Caller caller{normalise_name(caller_name), drop_file_identity};
  // From here on a failure in the system log names the caller.
  note_caller(caller.name);
  return caller;
}

std::string normalise_name(std::string_view text) {
  return strip_blanks(host::to_upper_ascii(text));
}

std::string strip_blanks(std::string_view text) {
  return std::string(without_blanks(text));
}

} // namespace nocarrier
