// Benchmarks of the upgrade engine against the simulated bootloader. Each prints its figures
// as counters; docs/performance.md records a run and the goals.
//
//   HostOverhead      a 4 MiB package onto a device without flash delays, with the real 10 ms
//                     status-poll sleep: wall time over the floor the protocol imposes
//                     (written blocks x 10 ms), and process CPU time per MiB; beside them the
//                     same number of bare 10 ms sleeps, to tell the machine's share from the run's.
//                     /4/0 opens the package by path, /4/1 reads it once into a package object
//                     first, as `velora flash` does
//   RunCpuWithoutSleep the same run with the sleep replaced: CPU of host and device alone
//   CheckFile         upgrade_CheckFile on 4096 sections holding 4 MiB and 1 GiB of data
//                     (sparse files: only the headers are on disk)
//   ParallelDevices   8 devices with flash delays flashed at once, against one device alone
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "engine/host/Threads.h"
#include "sim/Simulator.h"
#include "sim/backend/SimBackend.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"
#include "velora/upgrade.h"

namespace {

using velora::bench::FlashAtOnce;
using velora::test::PackageSection;
using velora::test::ScratchFolder;

constexpr std::uint32_t PRODUCT = 0xAABB0011;
constexpr double MiB = 1024.0 * 1024.0;

void HostOverhead(benchmark::State& state) {
  const std::uint32_t size = 4u << 20;
  const std::uint32_t blockKiB = static_cast<std::uint32_t>(state.range(0));
  const bool packageObject = state.range(1) != 0;
  const ScratchFolder scratch("velora-bench");
  const std::filesystem::path package = scratch / "overhead.bin";
  velora::test::WriteBytes(
      package,
      velora::test::BuildPackage(PRODUCT, {{0, 1, velora::test::PatternBytes(size, 3), {}}}));
  const std::wstring device = L"sim:block1=" + std::to_wstring(blockKiB) + L",info1=overhead";
  const double blocks = static_cast<double>(size) / (blockKiB * 1024.0);
  const double floorSeconds = blocks * 0.010;

  velora::host::SetSleepReplacement(nullptr);  // the real sleep: it is the floor
  double wall = 0, cpu = 0, sleepWall = 0, sleepCpu = 0;
  constexpr int BARE_SLEEPS = 256;
  for (auto _ : state) {
    velora::sim::ForgetAllDevices();
    const auto timing = FlashAtOnce({device}, {package}, packageObject);
    if (!timing.allSucceeded) state.SkipWithError("the run did not succeed");
    state.SetIterationTime(timing.wallSeconds);
    wall += timing.wallSeconds;
    cpu += timing.cpuSeconds;
    // The same sleep alone, right after: what the machine itself adds to each 10 ms wait
    // (timer slack, scheduling delay on a busy machine) and what sleeping costs in CPU.
    const double cpuStart = velora::bench::ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (int i = 0; i < BARE_SLEEPS; ++i) velora::host::SleepMilliseconds(10);
    sleepWall +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    sleepCpu += velora::bench::ProcessCpuSeconds() - cpuStart;
  }
  const double runs = static_cast<double>(state.iterations());
  const double mib = size / MiB;
  const double sleepOverFloor = sleepWall / (runs * BARE_SLEEPS * 0.010);
  const double sleepCpuPerBlock = sleepCpu / (runs * BARE_SLEEPS);
  state.counters["blocks"] = blocks;
  state.counters["floor_s"] = floorSeconds;
  state.counters["wall_over_floor"] = wall / runs / floorSeconds;
  state.counters["overhead_pct"] = (wall / runs / floorSeconds - 1.0) * 100.0;
  state.counters["bare_sleep_over_floor"] = sleepOverFloor;
  // The run's wall time beyond what the same number of bare sleeps took.
  state.counters["host_overhead_pct"] =
      (wall / runs - sleepOverFloor * floorSeconds) / floorSeconds * 100.0;
  state.counters["cpu_ms_per_MiB"] = cpu / runs * 1000.0 / mib;
  state.counters["sleep_cpu_ms_per_MiB"] = sleepCpuPerBlock * blocks * 1000.0 / mib;
  state.counters["cpu_ms_per_MiB_beyond_sleeping"] =
      (cpu / runs - sleepCpuPerBlock * blocks) * 1000.0 / mib;
  velora::sim::ForgetAllDevices();
}
BENCHMARK(HostOverhead)
    ->Args({4, 0})
    ->Args({4, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same run with the sleep replaced: what the host and the simulated device cost in CPU
// alone, without the protocol's waiting.
void RunCpuWithoutSleep(benchmark::State& state) {
  const std::uint32_t size = 4u << 20;
  const ScratchFolder scratch("velora-bench");
  const std::filesystem::path package = scratch / "cpu.bin";
  velora::test::WriteBytes(
      package,
      velora::test::BuildPackage(PRODUCT, {{0, 1, velora::test::PatternBytes(size, 4), {}}}));
  velora::host::SetSleepReplacement([](std::uint32_t) {});
  double cpu = 0;
  for (auto _ : state) {
    velora::sim::ForgetAllDevices();
    const auto timing = FlashAtOnce({L"sim:info1=cpu"}, {package});
    if (!timing.allSucceeded) state.SkipWithError("the run did not succeed");
    state.SetIterationTime(timing.wallSeconds);
    cpu += timing.cpuSeconds;
  }
  velora::host::SetSleepReplacement(nullptr);
  state.counters["cpu_ms_per_MiB"] =
      cpu / static_cast<double>(state.iterations()) * 1000.0 / (size / MiB);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  velora::sim::ForgetAllDevices();
}
BENCHMARK(RunCpuWithoutSleep)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void CheckFile(benchmark::State& state) {
  const std::uint32_t sections = 4096;
  const auto dataBytes = static_cast<std::uint64_t>(state.range(0)) << 20;  // MiB
  const auto sectionLength = static_cast<std::uint32_t>(dataBytes / sections);
  const ScratchFolder scratch("velora-bench");
  const std::filesystem::path package =
      scratch / ("check-" + std::to_string(state.range(0)) + ".bin");
  if (!velora::test::WriteSparsePackage(package, PRODUCT, sections, sectionLength)) {
    state.SkipWithError("cannot write the sparse package");
    return;
  }
  void* context = upgrade_OpenDevice(nullptr, package.wstring().c_str(), nullptr, nullptr);
  for (auto _ : state) {
    if (!upgrade_CheckFile(context)) state.SkipWithError("the package did not pass");
  }
  upgrade_CloseDevice(context);
  state.counters["sections"] = sections;
  state.counters["data_MiB"] = static_cast<double>(dataBytes) / MiB;
}
BENCHMARK(CheckFile)->Arg(4)->Arg(1024)->Unit(benchmark::kMicrosecond);

// Realistic flash: 20 ms per erased 4 KiB chunk, 5 ms per written 4 KiB block, and the real
// 10 ms status-poll sleep. The runs wait almost all the time, so eight of them should take
// hardly longer than one, unless something serialises them.
void ParallelDevices(benchmark::State& state) {
  const int devices = 8;
  const std::uint32_t size = 128u << 10;
  const ScratchFolder scratch("velora-bench");
  std::vector<std::filesystem::path> packages;
  std::vector<std::wstring> paths;
  for (int i = 0; i < devices; ++i) {
    packages.push_back(scratch / ("parallel" + std::to_string(i) + ".bin"));
    velora::test::WriteBytes(
        packages.back(),
        velora::test::BuildPackage(
            PRODUCT,
            {{0, 1, velora::test::PatternBytes(size, static_cast<std::uint32_t>(i)), {}}}));
    paths.push_back(L"sim:erase_delay_us=20000,write_delay_us=5000,info1=parallel " +
                    std::to_wstring(i));
  }
  velora::host::SetSleepReplacement(nullptr);
  double alone = 0, together = 0;
  for (auto _ : state) {
    velora::sim::ForgetAllDevices();
    const auto one = FlashAtOnce({paths[0]}, {packages[0]});
    velora::sim::ForgetAllDevices();
    const auto eight = FlashAtOnce(paths, packages);
    if (!one.allSucceeded || !eight.allSucceeded) {
      state.SkipWithError(("a run did not succeed: " + one.finals + "/ " + eight.finals).c_str());
    }
    alone += one.wallSeconds;
    together += eight.wallSeconds;
    state.SetIterationTime(eight.wallSeconds);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["one_device_s"] = alone / runs;
  state.counters["eight_devices_s"] = together / runs;
  state.counters["ratio"] = together / alone;
  velora::sim::ForgetAllDevices();
}
BENCHMARK(ParallelDevices)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The runs measured here open "sim:" devices through the device layer.
  if (!velora::sim::JoinDeviceLayer()) {
    std::fprintf(stderr, "the simulator could not join the device layer\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
