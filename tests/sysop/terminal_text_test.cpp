// Names as stored (code page 437) and as a terminal shows and takes them
// (UTF-8): what tally and forgive show, and how a typed name is matched.
#include "sysop/terminal_text.h"

#include <gtest/gtest.h>

namespace nocarrier::sysop {
namespace {

TEST(TerminalText, ShowsCodePage437AndControlBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"JOHN DOE", "JOHN DOE"},
      {"J\x82R\x93ME", "J\xC3\xA9R\xC3\xB4ME"},
      {"\tBOB\x7F", "^IBOB^?"},
      {"A\nB", "A^JB"},
      {"\xB0\xFE\xFF", "\xE2\x96\x91\xE2\x96\xA0\xC2\xA0"},
  };
  for (const auto &[stored, shown] : cases) {
    EXPECT_EQ(terminal_text(stored), shown);
  }
}

TEST(TerminalText, TakesATypedNameAsItWouldBeStored) {
  const std::pair<std::string, std::string> cases[] = {
      {"j\xC3\xA9r\xC3\xB4me", "j\x82r\x93me"},
      {"j\x82r\x93me", "j\x82r\x93me"},       // no UTF-8: as it is
      {"caf\xE2\x82\xAC", "caf\xE2\x82\xAC"}, // no such character: as it is
      {"plain", "plain"},
  };
  for (const auto &[typed, stored] : cases) {
    EXPECT_EQ(stored_text(typed), stored) << typed;
  }
}

} // namespace
} // namespace nocarrier::sysop
