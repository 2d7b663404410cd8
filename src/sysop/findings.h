// What nocarrier check tells: one line per finding, each ok, warning (works,
// but surprises) or problem (the next logon fails, loses a drop or loses a
// mail), with its remedy; and the words the findings share.
#pragma once

#include "host/dos.h"
#include "textio/failure.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nocarrier::sysop {

class Findings {
public:
  // Each line begins with the prefix: the directory, where there are
  // several.
  explicit Findings(std::string prefix) : prefix_(std::move(prefix)) {}
  void ok(std::string_view text) { add("ok: ", text); }
  void warning(std::string_view text) { add("warning: ", text); }
  void problem(std::string_view text);
  [[nodiscard]] bool any_problem() const { return problems_; }

private:
  void add(std::string_view level, std::string_view text);
  std::string prefix_;
  bool problems_ = false;
};

// What a check is told besides the directory.
struct CheckOptions {
  bool mail = false;              // send the test message
  bool door_sys_per_call = false; // the BBS writes DOOR.SYS for each call
  bool user_given = false;        // the check runs as the user it was told
};

// A stored name or line in quotes, as a terminal shows it.
std::string in_quotes(std::string_view stored);
// The names in quotes, between commas.
std::string quoted_list(const std::vector<std::string> &names);
// A warning where a talwick would send the offender of that name no
// warning mail.
void tell_warning_mail(Findings &found, const std::string &name);
// "talwick fails with "TEXT"".
std::string failing(FailureNumber failure);

// Line ends of LF alone and no CR anywhere: a file edited on POSIX, which
// the programs read as one line.
bool has_lf_only_line_ends(std::string_view bytes);
std::string crlf_remedy_for(std::string_view file);

// The mark an editor may put before the first line of a text it saves as
// UTF-8, which the programs take for part of that line.
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
std::string byte_order_mark_remedy_for(std::string_view file);

// What a failure to read a text file means, where one tells: ": ...", or
// nothing.
std::string read_failure_cause(FailureNumber failure);

// The lines of a text file as talwick reads them, up to the count given.
std::vector<std::string> read_lines(std::string_view name, std::size_t most,
                                    FailureNumber &failure);

std::optional<std::string> environment_value(std::string_view name);

// A path from a root: "/...", "\...", or a drive's "X:\..." or "X:/...".
bool is_absolute_path(std::string_view path);

// The host's name of the file the DOS name names here, and what the host
// tells of it; none where the name does not resolve.
struct NodeFile {
  std::string host_path;
  host::FileFacts facts;
};
std::optional<NodeFile> node_file(std::string_view name);
// The file that a program other than these (the mail program) opens by the
// name as it stands, in the directory where the DOS name resolves; none
// where it does not resolve.
std::optional<NodeFile> file_as_named(std::string_view name);
// Whether the DOS name resolves to a file whose host name is other than the
// name as it stands: one that differs in case, where the host's names are
// case-sensitive.
bool resolves_to_other_name(const NodeFile &file, std::string_view name);
// What a file of the node holds and on which volume; none where it cannot
// be opened.
std::optional<host::FileIdentity> identity_by_name(std::string_view name);

// The blocks of a disk, 4 KiB as most disks and tmpfs have them, in which
// each file of a node takes its own.
inline constexpr std::uint64_t disk_block = 4096;
// Whether the next record, of a name of the length most have, needs a new
// block on the ledger's disk: where the ledger's last block has no room
// for it.
bool record_takes_a_block(std::uint64_t ledger_size);

// "the user NAME": the user this check runs as.
std::string this_user();

// The remedy, a sentence, for a file or directory that this run's user may
// not read or write: given to the user where another owns it.
std::string access_remedy(const NodeFile &file, std::string_view access);

} // namespace nocarrier::sysop
