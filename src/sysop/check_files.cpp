// What every file of the node that a logon writes must allow.
#include "sysop/check_subjects.h"

#include "sysop/sysop_run.h"

namespace nocarrier::sysop {

// Only the first obstacle is reported, and the false return tells the caller to stop there. A name
// that gives no file, or a missing one, passes with true, because there is nothing yet that could
// refuse a write. The consequence is set right after the failure text, so it must read on from it,
// as "at the next offender" does.
bool check_writable(Findings &found, std::string_view name,
                    std::string_view consequence) {
  std::optional<NodeFile> file = node_file(name);
  if (!file || file->facts.kind == host::FileFacts::Kind::Missing)
    return true;
  std::string shown(name);
  if (file->facts.kind != host::FileFacts::Kind::File) {
    found.problem(shown + " is no regular file but a " +
                  (file->facts.kind == host::FileFacts::Kind::Directory
                       ? "directory"
                       : "pipe, device or socket") +
                  ": " + failing(PathFileAccessError) + " " +
                  std::string(consequence) +
                  ". Remove it; talwick makes the file it needs");
    return false;
  }
  // Tested ahead of the access rights because the remedy differs: here the file's own read-only
  // state is lifted, below access_remedy works out what this user lacks.
  if (file->facts.read_only) {
    found.problem(shown + " is read-only: " + failing(PathFileAccessError) +
                  " " + std::string(consequence) +
                  ". Make it writable (chmod u+w, or attrib -r)");
    return false;
  }
  if (!file->facts.writable) {
    found.problem(shown + " may not be written by " + this_user() + ": " +
                  failing(PathFileAccessError) + " " +
                  std::string(consequence) + ". " +
                  access_remedy(*file, "write"));
    return false;
  }
  return true;
}

// Gives a value only when the DOS lookup lands on a file of another name while the exact name is
// taken too; one file alone is no twin.
std::optional<CaseTwins> case_twins(std::string_view name) {
  std::optional<NodeFile> used = node_file(name);
  if (!used || used->facts.kind == host::FileFacts::Kind::Missing ||
      !resolves_to_other_name(*used, name))
    return std::nullopt;
  // A link whose target is missing still occupies the exact name, so it counts as the ignored
  // twin.
  std::optional<NodeFile> ignored = file_as_named(name);
  if (!ignored || (ignored->facts.kind == host::FileFacts::Kind::Missing &&
                   !ignored->facts.link))
    return std::nullopt;
  // With /bbs/node1/warning.lst (22 characters) and an 11-character name, start is 11: the
  // directory is the first 10 characters, without the slash, and the used name begins at 11. The
  // same offset serves both paths because twins lie in one directory. A bare name gives start 0
  // and an empty directory.
  std::size_t start = ignored->host_path.size() - name.size();
  return CaseTwins{ignored->host_path.substr(0, start == 0 ? 0 : start - 1),
                   used->host_path.substr(start), std::string(name)};
}

// False only for a loop. A link whose missing target is no link itself passes, as the file may
// still be created through it.
bool check_link_ends(Findings &found, std::string_view name,
                     std::string_view consequence) {
  std::optional<NodeFile> file = node_file(name);
  // The host follows links so far and no further: where it stops at a link,
  // they go round (or on past any that a system follows).
  if (!file || !file->facts.link ||
      file->facts.kind != host::FileFacts::Kind::Missing ||
      !dos().file_facts(file->facts.target).link)
    return true;
  found.problem(std::string(name) +
                " is a symbolic link that leads round a loop of links and "
                "never to a file: " +
                failing(PathNotFound) + " " + std::string(consequence) +
                ". Remove " + file->host_path +
                ", or make it point to the file it is to stand for");
  return false;
}

} // namespace nocarrier::sysop
