// The node directory itself: on a drive, within the length of a DOS path,
// and writable for the user the BBS runs the programs as.
#include "node/ledger.h"
#include "node/node_files.h"
#include "sysop/check_subjects.h"
#include "sysop/sysop_run.h"
#include "textio/names.h"

namespace nocarrier::sysop {

namespace {

// The setting that makes this directory a drive's root, for a short path.
std::string drive_proposal() {
  host::Outcome<host::DriveSetting> setting = dos().drive_setting_for("");
  if (!setting.ok())
    return "";
  return "; set " + setting.value.setting + " to make it " +
         std::string(1, setting.value.letter) + ":\\";
}

// Root may read and write what the BBS's user may not.
void tell_judge(Findings &found, const host::UserFacts &user,
                const CheckOptions &options) {
  if (user.unbound && !options.user_given)
    found.warning("this check runs as " + user.name +
                  ", who may read and write any file, so it cannot judge "
                  "the permissions for the user the BBS runs the programs "
                  "as. Check as that user: nocarrier check --user NAME (or "
                  "runuser -u NAME -- nocarrier check)");
}

// What keeps the runs of the nodes apart are the file system's locks: where
// it takes none (some network shares), nothing does.
void check_locks(Findings &found) {
  host::Dos &d = dos();
  for (std::string_view name : {marker, ledger}) {
    NameConversion converted = convert_name(name);
    if (converted.failure == NoFailure)
      d.hold(converted.path.text);
  }
  for (const std::string &file : d.unheld_files())
    found.warning(file +
                  ": its file system takes no locks, so runs on other nodes "
                  "are not kept off it: nodes that log on at once can lose "
                  "records there. Keep the node directories and a shared "
                  "ledger on a local disk, or on a share that passes locks "
                  "on");
}

// The new blocks of the disk that the next two logons need at most, each
// small file in a block of its own (of 4 KiB, as most disks and tmpfs
// have): at its height a logon has the marker, the new marker and the state
// file (the old one deleted first), and one more where the ledger's record
// starts a block on the same disk. A marker and a state file there now hold
// their blocks already.
int blocks_for_the_logons(const host::FileIdentity &here) {
  int blocks = 3;
  for (std::string_view held : {marker, logon_state_file})
    if (std::optional<host::FileIdentity> file = identity_by_name(held);
        file && file->size != 0)
      --blocks;
  std::optional<NodeFile> facts = node_file(ledger);
  std::optional<host::FileIdentity> records = identity_by_name(ledger);
  bool beside =
      records ? records->volume == here.volume : facts && !facts->facts.link;
  if (beside && (!records || record_takes_a_block(records->size)))
    ++blocks;
  return blocks;
}

// So many small files, written and removed again, show that there is room
// for what the logons write.
bool has_room_for_the_logons(const host::FileIdentity &here) {
  const std::vector<std::uint8_t> bytes(128, ' '); // about what each holds
  host::Dos &d = dos();
  std::vector<std::string> made;
  bool room = true;
  for (int file = 1, files = blocks_for_the_logons(here); file <= files && room;
       ++file) {
    NameConversion name =
        convert_name("NCROOM" + std::to_string(file) + ".$$$");
    auto created = d.create(name.path.text);
    room = created.ok();
    if (!room)
      break;
    made.push_back(name.path.text);
    auto written = d.write(created.value, bytes);
    room = written.ok() && written.value == bytes.size();
    d.close(created.value);
  }
  for (const std::string &name : made)
    d.delete_file(name);
  return room;
}

// Why this run's user cannot make a file here, as a logon could not: the
// extended error of the create that failed tells.
void tell_not_writable(Findings &found) {
  host::Dos &d = dos();
  host::DosError error = d.extended_error();
  std::string here = d.host_working_directory();
  if (error == host::DosError::SharingViolation) {
    found.problem("a logon (or nocarrier forgive) keeps this directory past "
                  "the wait for it (NOCARRIER_HOLD_WAIT, 60 s unless set): " +
                  failing(PermissionDenied) +
                  " at a logon now. "
                  "Check again once that run has ended; one that never ends "
                  "(a stopped process) holds the node until it is ended");
    return;
  }
  if (error == host::DosError::CannotMake) {
    found.problem("this directory's file system has room for no new file (no "
                  "space or no inodes left): " +
                  failing(TooManyFiles) +
                  " at the first file a logon makes. Free space on the disk "
                  "of " +
                  here);
    return;
  }
  NodeFile directory{here, d.file_facts(here)};
  found.problem(
      "this directory is not writable: " + failing(PathFileAccessError) +
      " at the first file a logon makes; " + this_user() +
      " may not create files here. " +
      access_remedy(directory, "create and delete files in"));
}

} // namespace

bool check_directory(Findings &found, const CheckOptions &options) {
  for (const std::string &fault : dos().drive_faults())
    found.warning(fault);
  host::Dos &d = dos();
  std::string here = d.host_working_directory();
  NameConversion marker_path = convert_name(marker);
  if (marker_path.failure == 68) {
    found.problem("this directory, " + here +
                  ", lies on no drive: " + failing(DeviceUnavailable) +
                  " at every logon. Map a drive that holds it" +
                  drive_proposal());
    return false;
  }
  if (marker_path.failure != NoFailure) {
    found.problem("the DOS path of this directory is too long: " +
                  failing(marker_path.failure) +
                  ". Its full path must stay within 129 characters" +
                  drive_proposal());
    return false;
  }
  host::UserFacts user = d.user();
  // talwick creates and deletes files here: so does this, once.
  NameConversion probe = convert_name("NCPROBE.$$$");
  auto created = d.create(probe.path.text);
  if (!created.ok()) {
    tell_not_writable(found);
    tell_judge(found, user, options);
    return true;
  }
  host::Outcome<host::FileIdentity> volume = d.file_identity(created.value);
  d.close(created.value);
  // A umask without the owner's write bit makes every new file read-only,
  // to the programs as to this check: nothing more is made here.
  if (std::optional<NodeFile> made = node_file("NCPROBE.$$$");
      made && made->facts.read_only) {
    found.problem("a new file here is read-only (" + made->host_path +
                  ", which this check made and cannot remove: remove it): " +
                  failing(PathFileAccessError) +
                  " at the first file a logon makes, at every logon. The "
                  "umask the programs run with (or the file system) takes "
                  "the owner's write bit: set umask 022 in the logon hook "
                  "and the logoff hook, and check again with it");
    return false;
  }
  d.delete_file(probe.path.text);
  if (!volume.ok() || has_room_for_the_logons(volume.value))
    found.ok("this directory is writable; its DOS path is " +
             in_quotes(marker_path.path.text.substr(
                 0, marker_path.path.last_component)));
  else
    found.problem("the disk of this directory is (nearly) full: it has no "
                  "room for the few small files a logon writes at once (the "
                  "marker, the state file, the report, the ledger's record): " +
                  failing(DiskFull) +
                  " at the next logons. Free space on "
                  "the disk of " +
                  here);
  tell_judge(found, user, options);
  check_locks(found);
  return true;
}

} // namespace nocarrier::sysop
