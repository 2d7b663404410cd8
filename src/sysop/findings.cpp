/*
 * Turns the outcome of a check into lines a sysop reads, and looks up the facts those lines rest
 * on. Findings joins prefix, level and text and remembers whether a problem was among them. The
 * text helpers return fragments that callers splice into longer sentences, so their blanks and
 * leading punctuation matter. The file helpers convert a DOS name and then ask the host through
 * dos(); node_file gives nullopt for a name that does not resolve, while a missing file is told by
 * its facts.
 */
#include "sysop/findings.h"

#include "host/common/ascii.h"
#include "node/warning_mail.h"
#include "sysop/sysop_run.h"
#include "sysop/terminal_text.h"
#include "textio/files.h"
#include "textio/names.h"

namespace nocarrier::sysop {

// Nothing in the class clears the flag, so any_problem() stays true whatever ok or warning lines
// follow.
void Findings::problem(std::string_view text) {
  add("problem: ", text);
  problems_ = true;
}

void Findings::add(std::string_view level, std::string_view text) {
  say(prefix_ + std::string(level) + std::string(text));
}

std::string in_quotes(std::string_view stored) {
  return "\"" + terminal_text(stored) + "\"";
}

std::string quoted_list(const std::vector<std::string> &names) {
  std::string list;
  for (const std::string &name : names)
    list += (list.empty() ? "" : ", ") + in_quotes(name);
  return list;
}

std::string failing(FailureNumber failure) {
  return "talwick fails with \"" + std::string(failure_text(failure)) + "\"";
}

void tell_warning_mail(Findings &found, const std::string &name) {
  if (std::string_view reason = no_warning_mail_reason(name); !reason.empty())
    found.warning(in_quotes(name) + " gets no warning mail: " +
                  std::string(reason) + " (the sysop's report still goes out)");
}

// An empty text or one line without an end gives false, and so does a single CR anywhere, even
// among many bare LFs.
bool has_lf_only_line_ends(std::string_view bytes) {
  return bytes.find('\n') != std::string_view::npos &&
         bytes.find('\r') == std::string_view::npos;
}

// The command adds a CR to each line, so it suits a file that has none: a line already ending in
// CR LF would end in CR CR LF.
std::string crlf_remedy_for(std::string_view file) {
  return "convert it to CR LF line ends (e.g. sed -i 's/$/\\r/' " +
         std::string(file) + ")";
}

std::string byte_order_mark_remedy_for(std::string_view file) {
  return "save it without the mark (e.g. sed -i '1s/^\\xEF\\xBB\\xBF//' " +
         std::string(file) + ")";
}

std::string read_failure_cause(FailureNumber failure) {
  return failure == IllegalFunctionCall
             ? ": a line holds 32,767 bytes or more, more than talwick "
               "reads; shorten or remove it"
             : "";
}

// The vector is filled line by line outside attempt's own result, so a failure midway still
// returns the lines read before it; failure tells whether the reading was complete. The count is
// tested before the end of the file, so a most of 0 reads nothing.
std::vector<std::string> read_lines(std::string_view name, std::size_t most,
                                    FailureNumber &failure) {
  std::vector<std::string> lines;
  failure = attempt([&] {
    int file_number = next_free_file_number();
    open_text_file(OpenMode::Input, file_number, name, site::check_open_lines);
    while (lines.size() < most &&
           at_end_of_file(file_number, site::check_lines_end_test) == 0)
      lines.push_back(read_line(file_number, site::check_read_line));
    close_text_file({file_number}, site::check_close_lines);
  });
  return lines;
}

// The = is part of what is matched, so PATH does not find PATHEXT=. A variable set to nothing
// gives an empty string, not nullopt.
std::optional<std::string> environment_value(std::string_view name) {
  std::string start = std::string(name) + "=";
  for (const std::string &entry : dos().environment())
    if (entry.starts_with(start))
      return entry.substr(start.size());
  return std::nullopt;
}

// C:DIR depends on the drive's current directory and gives false. The length is tested first so
// that path[1] and path[2] exist.
bool is_absolute_path(std::string_view path) {
  return path.starts_with('/') || path.starts_with('\\') ||
         (path.size() >= 3 && path[1] == ':' &&
          (path[2] == '\\' || path[2] == '/'));
}

std::optional<NodeFile> node_file(std::string_view name) {
  NameConversion converted = convert_name(name);
  if (converted.failure != NoFailure)
    return std::nullopt;
  host::Outcome<std::string> host = dos().host_path(converted.path.text);
  if (!host.ok())
    return std::nullopt;
  return NodeFile{host.value, dos().file_facts(host.value)};
}

namespace {

std::size_t name_start(std::string_view host_path) {
  std::size_t separator = host_path.find_last_of("/\\");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

} // namespace

std::optional<NodeFile> file_as_named(std::string_view name) {
  std::optional<NodeFile> resolved = node_file(name);
  if (!resolved)
    return std::nullopt;
  // Keeps the resolved directory and swaps the last part: /n/DROPCR.PER asked for as dropcr.per
  // becomes /n/dropcr.per, which may well be missing.
  std::string path =
      resolved->host_path.substr(0, name_start(resolved->host_path)) +
      std::string(name);
  return NodeFile{path, dos().file_facts(path)};
}

bool resolves_to_other_name(const NodeFile &file, std::string_view name) {
  std::size_t start = name_start(file.host_path);
  // A path that ends in a separator has no last part; leaving here keeps spelling[start] below on
  // a real character.
  if (std::string_view(file.host_path).substr(start) == name ||
      start == file.host_path.size())
    return false;
  // Where the host's names are not case-sensitive (Windows, a FAT file
  // system), another spelling finds the same file.
  std::string spelling = file.host_path;
  // Flips the case of one letter as a probe: /n/DROPCR.PER becomes /n/dROPCR.PER. If the host
  // finds that too, case does not matter there and the answer is false; if it is missing, the
  // names are distinct.
  char &first = spelling[start];
  first = first == host::to_upper_ascii(first) ? host::to_lower_ascii(first)
                                               : host::to_upper_ascii(first);
  return dos().file_facts(spelling).kind == host::FileFacts::Kind::Missing;
}

std::optional<host::FileIdentity> identity_by_name(std::string_view name) {
  host::Dos &d = dos();
  NameConversion converted = convert_name(name);
  if (converted.failure != NoFailure)
    return std::nullopt;
  auto opened = d.open(converted.path.text, host::Access::Read);
  if (!opened.ok())
    return std::nullopt;
  host::Outcome<host::FileIdentity> identity = d.file_identity(opened.value);
  // Closed before the outcome is looked at, so the handle is given back on failure too.
  d.close(opened.value);
  return identity.ok() ? std::optional(identity.value) : std::nullopt;
}

bool record_takes_a_block(std::uint64_t ledger_size) {
  constexpr std::uint64_t record = 64; // room enough for most names
  // A full last block leaves a remainder of 0, which the second test would miss. At 4032 bytes the
  // record ends exactly at 4096 and fits; at 4040 it would end at 4104 and needs a new block.
  return ledger_size % disk_block == 0 ||
         ledger_size % disk_block + record > disk_block;
}

std::string this_user() {
  std::string name = dos().user().name;
  return name.empty() ? "the user the BBS runs as" : "the user " + name;
}

std::string access_remedy(const NodeFile &file, std::string_view access) {
  std::string user = dos().user().name;
  if (!file.facts.owned && !file.facts.owner.empty())
    return "It belongs to " + file.facts.owner +
           ": give it to the user the "
           "BBS runs as (chown " +
           user + " " + file.host_path + ", as root)";
  return "Let " +
         (user.empty() ? std::string("the user the BBS runs as") : user) + " " +
         std::string(access) + " " + file.host_path +
         " (its permissions, or a file system mounted read-only)";
}

} // namespace nocarrier::sysop
