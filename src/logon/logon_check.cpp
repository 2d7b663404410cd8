#include "logon/logon_check.h"

#include "logon/caller.h"
#include "logon/offender.h"
#include "textio/command.h"
#include "textio/files.h"
#include "textio/removal.h"

namespace nocarrier {

namespace {

constexpr std::string_view marker = "dropcr.chk";
// The new marker: written whole beside the old one before the command
// deletes that, and renamed over it after, so that no kill leaves the
// marker empty, and none leaves it missing without this in its place.
constexpr std::string_view new_marker = "dropcr.new";

} // namespace

void run_logon_check() {
  close_all_files(site::close_files_at_start);
  flush_disk_buffers();
  Caller caller = read_caller();
  ensure_marker_file();
  handle_marker_entries(caller);
  write_new_marker(caller.name);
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

void ensure_marker_file() {
  // A run killed once the command deleted the old marker left the new one:
  // that is the marker. One that stands stays; disk trouble is met below.
  FullPath beside = make_full_path(new_marker, site::name_new_marker);
  try_rename(beside, make_full_path(marker, site::name_marker_for_new_marker));
  int file_number = next_free_file_number();
  open_text_file(OpenMode::Append, file_number, marker, site::ensure_marker);
  close_text_file({file_number}, site::close_ensured_marker);
}

void handle_marker_entries(const Caller &caller) {
  int marker_number = next_free_file_number();
  open_text_file(OpenMode::Input, marker_number, marker, site::open_marker);
  std::optional<host::FileIdentity> written =
      identity_of(marker_number, site::identify_marker);
  bool this_logon = caller.drop_file && written &&
                    written->written >= caller.drop_file->written;
  while (at_end_of_file(marker_number, site::marker_end_test) == 0) {
    std::string entry =
        strip_blanks(read_line(marker_number, site::read_marker_entry));
    if (!entry.empty() && !(this_logon && entry == caller.name))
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
  close_text_file({file_number}, site::close_new_marker);
}

void put_new_marker_in_place() {
  // Where the command left the old marker, it goes all the same.
  remove_matching_files(make_full_path(marker, site::name_marker_to_replace));
  rename_file(new_marker, marker, site::rename_new_marker);
}

} // namespace nocarrier
