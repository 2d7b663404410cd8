/*
 * Looks for, deletes and renames files through DOS, in two layers. The functions that take full
 * paths return a failure number; those that take names convert them first and raise the failure at
 * the caller's site. Deletion and the presence test start with the same directory search. Deletion
 * and renaming first check the path against this program's open files.
 */
#include "textio/removal.h"

#include "textio/files.h"

namespace nocarrier {

// Works file by file and undoes nothing: when it stops at a failure, the matches before it are
// already gone.
FailureNumber remove_matching_files(const FullPath &pattern) {
  host::Dos &d = dos();
  host::SearchRecord search;
  auto match = d.find_first(pattern.text, search);
  if (!match.ok())
    return critical_or(match,
                       FileNotFound); // whatever the search says: nothing found
  for (;;) {
    std::string path = pattern.text.substr(0, pattern.last_component);
    path += match.value;
    if (is_open_in_conflict(path, {}))
      return FileAlreadyOpen;
    auto deleted = d.delete_file(path);
    if (!deleted.ok())
      return critical_or(deleted, deleted.error == host::DosError::AccessDenied
                                      ? PathFileAccessError
                                      : FileNotFound);
    match = d.find_next(search);
    // No further match is success, since at least one file has been deleted by now; only the first
    // search turns it into FileNotFound.
    if (!match.ok())
      return critical_or(match, NoFailure);
  }
}

FailureNumber find_matching_file(const FullPath &pattern) {
  host::SearchRecord search;
  auto match = dos().find_first(pattern.text, search);
  return match.ok() ? NoFailure : critical_or(match, FileNotFound);
}

bool file_present(std::string_view name, ReportSite where) {
  NameConversion converted = convert_name(name);
  if (converted.failure != NoFailure)
    return false;
  FailureNumber failure = find_matching_file(converted.path);
  // Only a plain "not found" becomes false; other search failures must not pass for a missing
  // file.
  if (failure != NoFailure && failure != FileNotFound)
    raise_failure(failure, where);
  return failure == NoFailure;
}

void remove_files(std::string_view name, ReportSite where) {
  FullPath pattern = make_full_path(name, where);
  if (FailureNumber failure = remove_matching_files(pattern))
    raise_failure(failure, where);
}

FailureNumber try_rename(const FullPath &from, const FullPath &to) {
  // Both ends are checked, and with no shareable modes, so even a file open for Input blocks the
  // rename.
  if (is_open_in_conflict(from.text, {}) || is_open_in_conflict(to.text, {}))
    return FileAlreadyOpen;
  auto renamed = dos().rename_file(from.text, to.text);
  if (renamed.ok())
    return NoFailure;
  switch (renamed.error) {
  case host::DosError::Critical:
    return critical_failure_number(renamed.critical);
  case host::DosError::PathNotFound:
    return PathNotFound;
  case host::DosError::AccessDenied:
    return sharing_test();
  default:
    return FileNotFound;
  }
}

void rename_file(std::string_view from, std::string_view to, ReportSite where) {
  FullPath source = make_full_path(from, where);
  // Both names are converted before anything is renamed, so a bad target name leaves the source
  // untouched.
  FullPath target = make_full_path(to, where);
  if (FailureNumber failure = try_rename(source, target))
    raise_failure(failure, where);
}

} // namespace nocarrier
