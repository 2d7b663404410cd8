// count_warnings on ledgers of 10^3 to 10^6 records, per record.
#include "ledger.h"
#include "node/ledger.h"
#include "textio/failure.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace nocarrier::bench {
namespace {

namespace fs = std::filesystem;

// A working directory of its own holding warning.lst, for as long as the
// benchmark of one size runs.
class LedgerDirectory {
public:
  // The ledger is written and the old working directory noted before the process moves, so that
  // count_warnings finds warning.lst in the current directory and the destructor knows the way
  // back.
  explicit LedgerDirectory(std::size_t records) {
    std::string pattern = (fs::temp_directory_path() / "nc-ledger-XXXXXX");
    // mkdtemp writes the unique name over the X's in place, hence the modifiable string.
    if (mkdtemp(pattern.data()) == nullptr)
      std::abort();
    path_ = pattern;
    // The temporary stream closes at the end of this statement, so the ledger is in the file
    // before counting starts; binary mode keeps each CR LF as it is.
    std::ofstream(path_ / "warning.lst", std::ios::binary)
        << ledger_records(records);
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
  // A copy's destructor would remove the directory while the original still used it.
  LedgerDirectory(const LedgerDirectory &) = delete;
  LedgerDirectory &operator=(const LedgerDirectory &) = delete;
  ~LedgerDirectory() {
    // The working directory belongs to the whole process, so it is put back before the directory
    // under it goes.
    fs::current_path(previous_);
    fs::remove_all(path_);
  }

private:
  fs::path path_;
  fs::path previous_;
};

void count_warnings_per_record(benchmark::State &state) {
  auto records = static_cast<std::size_t>(state.range(0));
  // Made outside the timed loop, so that generating and writing the ledger is not measured.
  LedgerDirectory directory(records);
  start_run("BENCH   ");
  std::int16_t count = 0;
  for (auto _ : state) {
    count = count_warnings(ledger_offender, 1);
    benchmark::DoNotOptimize(count);
  }
  // Items are records, not calls: 50 iterations over 1000 records count as 50000.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(records));
  state.counters["warnings"] = count;
}

BENCHMARK(count_warnings_per_record)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nocarrier::bench

BENCHMARK_MAIN();
