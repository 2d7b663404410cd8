#include "ledger.h"

#include <cstdint>

namespace nocarrier::bench {

namespace {

// splitmix64: fixed by its definition, unlike the distributions of <random>.
class Numbers {
public:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // From 0 to bound - 1.
  std::size_t below(std::size_t bound) { return next() % bound; }

private:
  std::uint64_t state_ = 1987;
};

std::string caller_name(Numbers &numbers) {
  std::size_t length = 8 + numbers.below(23);
  std::string name;
  for (std::size_t i = 0; i < length; ++i) {
    // No blank at either end, none twice in a row.
    bool inner = i > 0 && i + 1 < length && name.back() != ' ';
    name += inner && numbers.below(7) == 0
                ? ' '
                : static_cast<char>('A' + numbers.below(26));
  }
  return name;
}

} // namespace

std::string ledger_records(std::size_t count) {
  Numbers numbers;
  std::string ledger;
  for (std::size_t record = 0; record < count; ++record) {
    std::string name = numbers.below(20) == 0 ? std::string(ledger_offender)
                                              : caller_name(numbers);
    ledger += name;
    ledger += "\r\n";
  }
  return ledger;
}

} // namespace nocarrier::bench
