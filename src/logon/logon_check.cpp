#include "logon/logon_check.h"

#include "logon/offender.h"
#include "node/caller.h"
#include "node/node_files.h"
#include "textio/command.h"
#include "textio/failure.h"
#include "textio/files.h"
#include "textio/removal.h"

namespace nocarrier {

void run_logon_check() {
  close_all_files(site::close_files_at_start);
  flush_disk_buffers();
  hold_node_directory();
  NodeRun node{read_logon_state(), std::nullopt};
  keep_drops_at_failure(node);
  node.caller = read_caller();
  ensure_marker_file(node);
  handle_marker_entries(node);
  write_new_marker(node.caller->name);
  node.new_marker_written = true;
  record_logon_done(*node.caller);
  run_command("if exist dropcr.chk del dropcr.chk", site::remove_old_marker);
  put_new_marker_in_place();
  end_program(site::end_logon);
}

void flush_disk_buffers() {
  close_all_files(site::close_files_for_disk_reset);
  host::Dos &d = dos();
  host::DriveIndex drive = d.current_drive();
  d.reset_disk();
  d.select_drive(drive);
}

void hold_node_directory() {
  // Through the state file, which the run reads first and writes last (the
  // marker itself is deleted by a command). A directory that DOS cannot
  // name fails at the first file the run opens.
  NameConversion state = convert_name(logon_state_file);
  if (state.failure == NoFailure && !dos().hold(state.path.text).ok())
    raise_failure(sharing_test(), site::hold_node_directory);
}

void keep_drops_at_failure(NodeRun &node) {
  at_failure([&node] {
    constexpr std::string_view untracked =
        "the caller is not tracked: should they have dropped carrier, no "
        "logon reports them";
    bool caller_known = node.caller && !node.caller->name.empty();
    if (caller_known)
      tell_loss_at_failed_step(untracked);
    if (!node.settling)
      ensure_marker_file(node);
    if (!caller_known)
      return;
    // A failure before the marker took the caller that the last logon
    // tracked leaves that caller in the state file, whose place this caller
    // may not take.
    if (!node.last_settled && node.last.end == LogonState::End::Failed &&
        !node.last.caller.empty()) {
      log_event(untracked);
      return;
    }
    // The new marker names no one but the caller, whom the state tracks
    // instead; on a full disk, its room is what the state needs. What the
    // record that the logon is done left unwritten goes first, so that it
    // cannot come after.
    if (node.new_marker_written) {
      close_all_files(site::close_files_at_failure);
      remove_matching_files(
          make_full_path(new_marker, site::name_new_marker_at_failure));
    }
    write_logon_state(
        {LogonState::End::Failed, node.caller->drop_file, node.caller->name});
  });
}

void ensure_marker_file(NodeRun &node) {
  node.settling = true;
  const LogonState &last = node.last;
  if (last.end == LogonState::End::Done)
    remove_logon_state(site::remove_done_logon_state);
  // A run killed once the command deleted the old marker left the new one:
  // that is the marker, as it is where the run had handled the old one's
  // offenders. One that stands stays; disk trouble is met below.
  FullPath beside = make_full_path(new_marker, site::name_new_marker);
  FullPath path = make_full_path(marker, site::name_marker_for_new_marker);
  if (last.end == LogonState::End::Done && find_matching_file(beside) == 0)
    remove_matching_files(path);
  try_rename(beside, path);
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Append, file_number, marker, site::ensure_marker);
  if (last.end == LogonState::End::Failed && !last.caller.empty())
    write_text(file_number, last.caller, Separator::EndOfLine,
               site::add_tracked_caller);
  close_text_file({file_number}, site::close_ensured_marker);
  if (last.end == LogonState::End::Failed)
    remove_logon_state(site::remove_failed_logon_state);
  node.last_settled = true;
}

void handle_marker_entries(const NodeRun &node) {
  const Caller &caller = *node.caller;
  bool this_call = caller.drop_file && node.last.drop_file &&
                   *caller.drop_file == *node.last.drop_file;
  int marker_number = next_free_file_number();
  open_text_file(OpenMode::Input, marker_number, marker, site::open_marker);
  while (at_end_of_file(marker_number, site::marker_end_test) == 0) {
    std::string entry =
        strip_blanks(read_line(marker_number, site::read_marker_entry));
    if (this_call && entry == caller.name)
      this_call = false; // the caller of the run before, once
    else if (!entry.empty())
      handle_offender(entry);
  }
  close_text_file({marker_number}, site::close_marker);
}

void write_new_marker(std::string_view caller_name) {
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Output, file_number, new_marker,
                 site::open_new_marker);
  write_text(file_number, caller_name, Separator::EndOfLine,
             site::write_new_marker);
  commit_text_file(file_number, site::commit_new_marker); // before the rename
  close_text_file({file_number}, site::close_new_marker);
}

void record_logon_done(const Caller &caller) {
  // Until the state is on the disk, a failure tracks the caller.
  write_logon_state({LogonState::End::Done, caller.drop_file, {}});
  at_failure({});
}

void put_new_marker_in_place() {
  // Where the command left the old marker, it goes all the same.
  remove_matching_files(make_full_path(marker, site::name_marker_to_replace));
  rename_file(new_marker, marker, site::rename_new_marker);
}

} // namespace nocarrier
