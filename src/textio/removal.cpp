#include "textio/removal.h"

#include "textio/files.h"

namespace nocarrier {

FailureNumber remove_matching_files(const FullPath &pattern) {
  host::Dos &d = dos();
  host::SearchRecord search;
  auto match = d.find_first(pattern.text, search);
  if (!match.ok())
    return critical_or(match, 53); // whatever the search says: nothing found
  for (;;) {
    std::string path = pattern.text.substr(0, pattern.last_component);
    path += match.value;
    if (is_open_in_conflict(path, {}))
      return 55;
    auto deleted = d.delete_file(path);
    if (!deleted.ok())
      return critical_or(
          deleted, deleted.error == host::DosError::AccessDenied ? 75 : 53);
    match = d.find_next(search);
    if (!match.ok())
      return critical_or(match, 0);
  }
}

FailureNumber find_matching_file(const FullPath &pattern) {
  host::SearchRecord search;
  auto match = dos().find_first(pattern.text, search);
  return match.ok() ? 0 : critical_or(match, 53);
}

bool file_present(std::string_view name, ReportSite where) {
  NameConversion converted = convert_name(name);
  if (converted.failure != 0)
    return false;
  FailureNumber failure = find_matching_file(converted.path);
  if (failure != 0 && failure != 53)
    raise_failure(failure, where);
  return failure == 0;
}

void remove_files(std::string_view name, ReportSite where) {
  FullPath pattern = make_full_path(name, where);
  if (FailureNumber failure = remove_matching_files(pattern))
    raise_failure(failure, where);
}

FailureNumber try_rename(const FullPath &from, const FullPath &to) {
  if (is_open_in_conflict(from.text, {}) || is_open_in_conflict(to.text, {}))
    return 55;
  auto renamed = dos().rename_file(from.text, to.text);
  if (renamed.ok())
    return 0;
  switch (renamed.error) {
  case host::DosError::Critical:
    return critical_failure_number(renamed.critical);
  case host::DosError::PathNotFound:
    return 76;
  case host::DosError::AccessDenied:
    return sharing_test();
  default:
    return 53;
  }
}

void rename_file(std::string_view from, std::string_view to, ReportSite where) {
  FullPath source = make_full_path(from, where);
  FullPath target = make_full_path(to, where);
  if (FailureNumber failure = try_rename(source, target))
    raise_failure(failure, where);
}

} // namespace nocarrier
