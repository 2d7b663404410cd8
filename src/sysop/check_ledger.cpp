// The ledger: whether the next offender's record can be written, and the
// lines that count for nobody.
#include "node/ledger.h"
#include "sysop/check_subjects.h"
#include "sysop/sysop_run.h"
#include "textio/names.h"

namespace nocarrier::sysop {

namespace {

std::string lines(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines");
}

// A ledger that is a link to the shared file, made before that file: the
// first offender's logon creates the file through the link, where its
// directory lets it. True when the ledger is such a link.
bool check_ledger_to_come(Findings &found) {
  // A link that goes round in a loop looks the same here, a link with its file missing, so
  // check_link_ends has to rule that out first.
  std::optional<NodeFile> file = node_file(ledger);
  if (!file || !file->facts.link ||
      file->facts.kind != host::FileFacts::Kind::Missing)
    return false;
  const std::string &shown = file->facts.target;
  // The file does not exist yet, so whether it can be made depends on the directory of the link's
  // target, not on the node directory.
  host::FileFacts directory = dos().directory_facts(shown);
  if (directory.kind != host::FileFacts::Kind::Directory)
    found.problem("warning.lst is a link to " + shown +
                  ", in a directory that does not exist: " +
                  failing(PathFileAccessError) +
                  " at the next offender. Create the directory, or make "
                  "the link point to the shared ledger");
  else if (!directory.writable)
    found.problem("warning.lst is a link to " + shown +
                  ", which does not exist yet, in a directory that cannot "
                  "be written: " +
                  failing(PathFileAccessError) +
                  " at the next offender. Make " +
                  "its directory writable for the user the BBS runs as");
  else
    found.ok("warning.lst: a link to " + shown +
             ", which does not exist yet: the next offender's logon creates "
             "it there, through the link, for the nodes that share it");
  // True after a problem as well: the link has been dealt with, and the caller must not go on to
  // report a ledger that is not there.
  return true;
}

// A ledger on a disk of its own (a shared one, through a link) that is full:
// the next record that needs a new block does not get it. The node's own
// disk is judged with its directory.
void check_room_for_the_record(Findings &found) {
  // Tells of trouble only, and stays silent when the host gives no figure for the free room.
  std::optional<NodeFile> file = node_file(ledger);
  std::optional<host::FileIdentity> records = identity_by_name(ledger);
  host::FileFacts here = dos().file_facts(dos().host_working_directory());
  // A full disk does no harm while the next record still fits in the block the ledger ends in, so
  // both must hold: less than a block free, and a record that starts a new one. When the node
  // directory's own disk is as short of room, nothing is said here, so that one full disk is not
  // reported twice.
  if (!file || !records || !file->facts.room ||
      *file->facts.room >= disk_block || !record_takes_a_block(records->size) ||
      (here.room && *here.room < disk_block))
    return;
  // For a link the target is named, since space has to be freed on the disk that holds the target.
  const std::string &shown =
      file->facts.link ? file->facts.target : file->host_path;
  found.problem("warning.lst, " + shown +
                ", is on a disk that is full: " + failing(DiskFull) +
                " at the next offender's record. Free space on that disk");
}

} // namespace

// Three gates come first, and their order matters: loops, then a link to a file still to come,
// then write access. Each has already reported when it stops the check. After them the ledger is
// read once to count the lines that match nobody, and the findings follow from those counts.
void check_ledger(Findings &found) {
  if (!check_link_ends(found, ledger, "at the next offender") ||
      check_ledger_to_come(found) ||
      !check_writable(found, ledger, "at the next offender"))
    return;
  if (!file_exists(ledger)) {
    found.ok("warning.lst: none yet; nobody has been warned");
    return;
  }
  std::size_t records = 0;
  std::size_t line_feeds = 0;
  std::size_t blank = 0;
  std::size_t too_long = 0;
  std::size_t first_line_feed = 0;
  bool marked = false;
  // The callback fills the counters above while the ledger is read. When reading fails midway they
  // hold only a part, so they are dropped and the failure alone is reported.
  FailureNumber failure = attempt([&] {
    read_whole_ledger(
        [&](std::optional<std::string_view> record, std::uint64_t) {
          // The count goes up before any sorting, so it includes lines of every sort and doubles
          // as the current line's number. The mark is looked for in the first record only, and not
          // when that one is too long to be handed over.
          if (++records == 1 && record)
            marked = record->starts_with(byte_order_mark);
          // No record means a line over the length limit. The branches exclude each other, so a
          // line is counted under one fault at most.
          if (!record) {
            ++too_long;
          } else if (without_blanks(*record).empty()) {
            ++blank;
          } else if (record->find('\n') != std::string_view::npos) {
            // The old count is tested, so only the first hit stores its number: with line feeds in
            // records 3 and 5, line_feeds ends at 2 and first_line_feed stays 3. A record holding
            // several LF-only lines counts once.
            if (line_feeds++ == 0)
              first_line_feed = records;
          }
        });
  });
  if (failure != NoFailure) {
    found.problem("warning.lst cannot be read: " + failing(failure) +
                  " at the next offender");
    return;
  }
  if (line_feeds != 0)
    found.warning("warning.lst: " + lines(line_feeds) +
                  " with LF-only line ends (a hand edit), first at line " +
                  std::to_string(first_line_feed) +
                  ": each joins several records and counts for nobody; " +
                  crlf_remedy_for(ledger));
  if (marked)
    found.warning("warning.lst begins with the byte-order mark of an editor "
                  "that saved it as UTF-8, so its first record counts for "
                  "nobody; " +
                  byte_order_mark_remedy_for(ledger));
  if (blank != 0)
    found.warning("warning.lst: " + lines(blank) +
                  " empty or blanks only: they count for nobody");
  if (too_long != 0)
    found.warning("warning.lst: " + lines(too_long) +
                  " too long to be a name: they count for nobody");
  // A problem where the line faults are warnings: a whole file of records goes unread, not single
  // lines.
  if (std::optional<CaseTwins> twins = case_twins(ledger))
    found.problem(twins->ignored + " and " + twins->used + " are both in " +
                  twins->directory + ": the records go to " + twins->used +
                  ", and the records in " + twins->ignored +
                  " count for nobody. Move its lines into " + twins->used +
                  " and remove " + twins->ignored);
  // This is the total, faulty lines included: five lines of which one is blank still give "5
  // lines", next to the warning about the blank one.
  found.ok("warning.lst: " + lines(records));
  check_room_for_the_record(found);
  // A good outcome here is the bad news: it carries the name of a leftover file, while an error
  // means there is none to tell of.
  if (host::Outcome<std::string> left =
          dos().left_over_replacement(convert_name(ledger).path.text);
      left.ok())
    found.warning(left.value +
                  ": the new ledger of a nocarrier forgive that was cut "
                  "short, which the ledger has not taken: the next forgive "
                  "removes it, or delete it");
}

} // namespace nocarrier::sysop
