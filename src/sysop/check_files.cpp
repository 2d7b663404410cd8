// What every file of the node that a logon writes must allow.
#include "sysop/check_subjects.h"

#include "sysop/sysop_run.h"

namespace nocarrier::sysop {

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

} // namespace nocarrier::sysop
