// The files a logon leaves for the next: the report, the marker, the state
// file beside it and the new marker; whether the next logon can write
// them, and whom it reports.
#include "node/node_files.h"
#include "node/report.h"
#include "sysop/check_subjects.h"
#include "sysop/next_logon.h"
#include "sysop/sysop_run.h"

namespace nocarrier::sysop {

namespace {

constexpr std::string_view every_logon = "at every logon";

void check_report(Findings &found) {
  if (!check_writable(found, report, "at the next offender, after its record"))
    return;
  // talwick writes the report the DOS way, into whichever file the name
  // finds; the mail program opens dropcr.per by its name.
  if (std::optional<NodeFile> file = node_file(report);
      file && file->facts.kind != host::FileFacts::Kind::Missing &&
      resolves_to_other_name(*file, report)) {
    found.problem(file->host_path +
                  " is there, and the next offender's report is written "
                  "into it, but the mail program sends dropcr.per, by that "
                  "name: the next offender's report is lost (or an old one "
                  "goes in its place). Remove " +
                  file->host_path);
    return;
  }
  if (file_exists(report))
    found.warning("dropcr.per is there: the report of a logon that failed "
                  "before its mail went, or of a logon running now; the next "
                  "offender's report takes its place");
}

// A marker's lines as the logon reads them; none where there is no file,
// and a problem where it cannot be read.
bool read_marker(Findings &found, std::string_view name,
                 std::optional<std::vector<std::string>> &lines) {
  if (!file_exists(name))
    return true;
  FailureNumber failure = NoFailure;
  lines = read_lines(name, SIZE_MAX, failure);
  if (failure != NoFailure) {
    found.problem(std::string(name) + " cannot be read: " + failing(failure) +
                  " " + std::string(every_logon) + read_failure_cause(failure));
    return false;
  }
  return true;
}

// The state file is written at every logon; one that reads done or failed
// is deleted first, which its directory allows unless it is read-only, so
// only another stands in the way where it may not be written.
bool check_state_file(Findings &found, const LogonState &last) {
  std::optional<NodeFile> state = node_file(logon_state_file);
  if (state && last.end != LogonState::End::Unknown &&
      state->facts.kind == host::FileFacts::Kind::File &&
      !state->facts.read_only)
    return true;
  return check_writable(found, logon_state_file,
                        "at every logon, after its offenders are handled");
}

std::vector<std::string> names_in(const std::vector<std::string> &lines) {
  std::vector<std::string> names;
  for (const std::string &line : lines)
    if (std::string name = strip_blanks(line); !name.empty())
      names.push_back(name);
  return names;
}

void tell_marker(Findings &found, const NodeNow &node) {
  // The next logon is the next call, for which the BBS writes DOOR.SYS
  // anew; talwick run again before it does is this same call's run.
  NodeNow next_call = node;
  next_call.drop_file.reset();
  NextLogon next = tell_next_logon(next_call);
  bool same_call = tell_next_logon(node).same_call;
  std::string joined;
  for (const std::string &offender : next.offenders)
    if (joined.empty() && offender.find('\n') != std::string::npos)
      joined = offender;
  if (!joined.empty()) {
    found.problem("dropcr.chk has LF-only line ends, so its names read as "
                  "one, " +
                  in_quotes(joined) +
                  ": that is reported as one offender, whose record counts "
                  "for nobody, and who gets no warning mail; " +
                  crlf_remedy_for(marker));
    return;
  }
  if (!next.offenders.empty() &&
      next.offenders.front().starts_with(byte_order_mark)) {
    found.problem("dropcr.chk begins with the byte-order mark of an editor "
                  "that saved it as UTF-8, which talwick takes for part of "
                  "the first name, " +
                  in_quotes(next.offenders.front()) +
                  ": its record counts for nobody, and its warning mail goes "
                  "astray; " +
                  byte_order_mark_remedy_for(marker));
    return;
  }
  if (next.takes_new_marker)
    found.ok("dropcr.new: a logon that was killed after it completed left "
             "it; the next logon takes it for the marker");
  if (next.overwrites_new_marker)
    found.warning(
        "dropcr.new names " + quoted_list(names_in(*node.new_marker)) +
        ": a logon that was killed before it completed left it beside the "
        "marker, and the next logon writes over it, so they are never "
        "reported should they have dropped carrier. To keep them, add their "
        "names to dropcr.chk and delete dropcr.new");
  bool any = node.marker || node.new_marker ||
             node.last.end != LogonState::End::Unknown;
  if (!any) {
    found.ok("dropcr.chk: none yet; the next logon reports nobody");
    return;
  }
  std::string text = "dropcr.chk: the next logon reports ";
  text += next.offenders.empty()
              ? std::string("nobody")
              : quoted_list(next.offenders) + " as having dropped carrier";
  switch (node.last.end) {
  case LogonState::End::Done:
    if (!next.offenders.empty())
      text += " (unless talwend runs first)";
    break;
  case LogonState::End::Failed:
    text += "; the last logon here did not complete: talwend keeps the "
            "marker, and the caller it tracked, " +
            in_quotes(node.last.caller) +
            ", is reported unless that caller logs off first";
    break;
  case LogonState::End::Unknown:
    if (!next.offenders.empty())
      text += "; no completed logon wrote this marker, so talwend keeps it "
              "for the next logon";
    break;
  }
  if (same_call)
    text += ". DOOR.SYS is still the one the last logon read: talwick run "
            "again before the BBS writes it anew is taken for that call's "
            "run fired twice, and does not report its caller " +
            in_quotes(node.caller);
  found.ok(text);
  for (const std::string &offender : next.offenders)
    tell_warning_mail(found, offender);
}

} // namespace

void check_marker(Findings &found, const std::optional<Caller> &caller) {
  check_report(found);
  NodeNow node;
  if (FailureNumber failure =
          attempt([&] { node.last = read_logon_state(); })) {
    found.problem("dropcr.sta cannot be read: " + failing(failure) + " " +
                  std::string(every_logon));
    return;
  }
  bool writable = check_state_file(found, node.last);
  writable = check_writable(found, new_marker, every_logon) && writable;
  writable = check_writable(found, marker, every_logon) &&
             check_link_ends(found, marker, every_logon) && writable;
  if (std::optional<CaseTwins> twins = case_twins(marker)) {
    found.problem(twins->ignored + " and " + twins->used + " are both in " +
                  twins->directory + ": the programs read and write only " +
                  twins->used + ", so whoever " + twins->ignored +
                  " names is never reported. Move its names into " +
                  twins->used + " and remove " + twins->ignored);
    writable = false;
  }
  if (!writable || !read_marker(found, marker, node.marker) ||
      !read_marker(found, new_marker, node.new_marker))
    return;
  if (caller) {
    node.drop_file = caller->drop_file;
    node.caller = caller->name;
  }
  tell_marker(found, node);
}

} // namespace nocarrier::sysop
