// The failure table of README.md, as the remedy tests check it against the
// reports the programs give.
#pragma once

#include "support/run_program.h"

#include <sstream>
#include <string>

namespace nocarrier::testing {

// Whether the table has a row for the report at the location.
inline bool table_names(const std::string &report,
                        const std::string &location) {
  std::istringstream readme(read_file(source_file("README.md")));
  for (std::string row; std::getline(readme, row);)
    if (row.starts_with("| `" + report + "` at ") &&
        row.find(location) < row.find(" | ", 2))
      return true;
  return false;
}

} // namespace nocarrier::testing
