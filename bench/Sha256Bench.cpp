// SHA-256 throughput of each compress implementation over a 4 MiB buffer, through `Sha256`
// (Update of the whole buffer, then Finish). docs/performance.md records a run.
//
//   Sha256/portable          the plain C++ compress, for every CPU
//   Sha256/sha_extensions    the x86 SHA extensions (skipped where the CPU lacks them)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/Sha256.h"
#include "base/Sha256Compress.h"
#include "tests/support/files/PatternBytes.h"

namespace {

using velora::base::Sha256;

constexpr std::size_t SIZE = 4u << 20;

void Hash(benchmark::State& state, Sha256::CompressFunction compress) {
  if (compress == nullptr) {
    state.SkipWithError("this CPU has no SHA extensions");
    return;
  }
  const std::vector<std::uint8_t> data = velora::test::PatternBytes(SIZE, 5);
  for (auto _ : state) {
    Sha256 sha(compress);
    sha.Update(data.data(), data.size());
    benchmark::DoNotOptimize(sha.Finish());
  }
  const double mebibytes = static_cast<double>(SIZE) / (1024.0 * 1024.0);
  const double total = mebibytes * static_cast<double>(state.iterations());
  state.counters["MiB_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  // CPU seconds per MiB, printed with an SI prefix (m = milliseconds).
  state.counters["s_per_MiB"] =
      benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(Hash, portable, &velora::base::Sha256CompressPortable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Hash, sha_extensions, velora::base::Sha256CompressWithShaExtensions())
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
