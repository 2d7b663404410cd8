// Finding, deleting and renaming files by name or pattern.
#pragma once

#include "textio/failure.h"
#include "textio/names.h"
#include "textio/report_site.h"

#include <string_view>

namespace nocarrier {

// Deletes every ordinary or read-only file that matches the last component
// of the full path, in the order the directory search finds them, and stops
// at the first that is open in this program (55) or cannot be deleted (75
// for access denied, else 53). Nothing matched: 53. The failure number, or 0.
FailureNumber remove_matching_files(const FullPath &pattern);

// Finds an ordinary or read-only file that matches, as the directory search
// of remove_matching_files does: 0, or the failure number of the search (53
// for no match).
FailureNumber find_matching_file(const FullPath &pattern);

// Whether a file of the name is there, as the same search finds it; none
// is where the name is none that DOS can take. A device error fails.
bool file_present(std::string_view name, ReportSite where);

void remove_files(std::string_view name, ReportSite where);

// Gives the file the new name, which must not exist yet (75); a file open
// in this program is not renamed (55), a missing one gives 53. The failure
// number, or 0.
FailureNumber try_rename(const FullPath &from, const FullPath &to);

void rename_file(std::string_view from, std::string_view to, ReportSite where);

} // namespace nocarrier
