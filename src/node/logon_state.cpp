/*
 * Keeps how a logon ended in a short text file and reads it back. Writing builds the whole text
 * before the one write and commits it; reading takes at most three lines and leaves a field at its
 * default where its line does not parse. The drop file's identity goes out through identity_text
 * and comes back through identity_from, so both must keep the same order of fields.
 */
#include "node/logon_state.h"

#include "node/node_files.h"
#include "textio/files.h"
#include "textio/removal.h"

#include <charconv>
#include <vector>

namespace nocarrier {

namespace {

constexpr std::string_view done = "done";
constexpr std::string_view failed = "failed";

std::string identity_text(const host::FileIdentity &file) {
  return std::to_string(file.volume) + ' ' + std::to_string(file.file) + ' ' +
         std::to_string(file.size) + ' ' + std::to_string(file.written) + ' ' +
         std::to_string(file.changed);
}

// Takes one number and at most one blank after it off the front of text. A number too large for
// its type fails like a missing one, and text then stays as it was.
template <class Number> bool take_number(std::string_view &text, Number &to) {
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), to);
  if (error != std::errc{})
    return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  return true;
}

// All five numbers must parse with nothing left over: "1 2 3 4" gives none, and so does the empty
// line written for an unknown identity.
std::optional<host::FileIdentity> identity_from(std::string_view text) {
  host::FileIdentity file;
  if (take_number(text, file.volume) && take_number(text, file.file) &&
      take_number(text, file.size) && take_number(text, file.written) &&
      take_number(text, file.changed) && text.empty())
    return file;
  return std::nullopt;
}

} // namespace

LogonState read_logon_state() {
  if (!file_present(logon_state_file, site::look_for_logon_state))
    return {};
  std::vector<std::string> lines;
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Input, file_number, logon_state_file,
                 site::open_logon_state);
  while (lines.size() < 3 &&
         at_end_of_file(file_number, site::logon_state_end_test) == 0)
    lines.push_back(read_line(file_number, site::read_logon_state_line));
  close_text_file({file_number}, site::close_logon_state);

  LogonState state;
  // A file cut short gets empty lines here, so that the indexing below stays in range.
  lines.resize(3);
  if (lines[0] == done)
    state.end = LogonState::End::Done;
  else if (lines[0] == failed)
    state.end = LogonState::End::Failed;
  state.drop_file = identity_from(lines[1]);
  if (state.end == LogonState::End::Failed)
    state.caller = lines[2];
  return state;
}

void write_logon_state(const LogonState &state) {
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Output, file_number, logon_state_file,
                 site::open_logon_state_for_writing);
  std::string text(state.end == LogonState::End::Done ? done : failed);
  text += "\r\n";
  if (state.drop_file)
    text += identity_text(*state.drop_file);
  text += "\r\n";
  if (state.end == LogonState::End::Failed)
    text += state.caller + "\r\n";
  // One write: the state is read whole or, after a kill, not at all.
  write_text(file_number, text, Separator::NoSeparator,
             site::write_logon_state);
  // On the disk before anything relies on it: the logoff deletes the
  // marker on its word.
  commit_text_file(file_number, site::commit_logon_state);
  close_text_file({file_number}, site::close_written_logon_state);
}

void remove_logon_state(ReportSite where) {
  remove_files(logon_state_file, where);
}

} // namespace nocarrier
