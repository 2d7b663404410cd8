// make-ledger COUNT: writes a benchmark ledger of COUNT records to standard
// output.
#include "ledger.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: make-ledger COUNT\n", stderr);
    return 2;
  }
  std::string ledger =
      nocarrier::bench::ledger_records(std::strtoul(argv[1], nullptr, 10));
  return std::fwrite(ledger.data(), 1, ledger.size(), stdout) == ledger.size()
             ? 0
             : 1;
}
