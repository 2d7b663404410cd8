// The remedies of the README's failure table that a Windows BBS applies,
// under Wine: the fault gives the report at the address the table names
// (the same as on POSIX), and after the remedy (attrib -r for a read-only
// file) the next run succeeds and reports the offender.
#include "support/failure_table.h"
#include "wine_bbs.h"

#include <gtest/gtest.h>

namespace nocarrier::testing {
namespace {

TEST(Remedies, EachRemedyOfTheFailureTableMakesTheNextRunSucceed) {
  check_remedies(remedies_on_every_host<WineBbs>());
}

} // namespace
} // namespace nocarrier::testing
