// count-warnings NAME: the warning count of NAME in warning.lst in the
// current directory, as talwick takes it, on standard output. The whole
// command, for comparing with the tools a sysop has at hand.
#include "node/ledger.h"
#include "textio/failure.h"
#include "textio/files.h"

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: count-warnings NAME\n", stderr);
    return 2;
  }
  nocarrier::start_run("COUNT   ");
  int count =
      nocarrier::count_warnings(argv[1], nocarrier::next_free_file_number());
  std::printf("%d\n", count);
}
