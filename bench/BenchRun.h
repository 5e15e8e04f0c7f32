// Running upgrades for the benchmarks: several runs on their own threads at once, with wall
// and process CPU time measured around them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velora::bench {

struct RunTiming {
  double wallSeconds = 0;
  double cpuSeconds = 0;  // of the whole process: host and simulated device together
  bool allSucceeded = false;
  std::string finals;  // the final event of each run, for a failure message
};

// Flashes `packages[i]` onto `devicePaths[i]`, every run on its own thread (started through
// upgrade_Start), and waits until every run has sent its final event. The simulated devices'
// request logs are cleared at every progress event: they are the device's memory, not the
// host's, and would otherwise grow by every byte written.
// With `packageObjects`, each package is read once into the engine's package object inside the
// timed span and the runs are bound to it (as the command line runs them); otherwise every run
// opens its package by path (as the exported interface does).
RunTiming FlashAtOnce(const std::vector<std::wstring>& devicePaths,
                      const std::vector<std::filesystem::path>& packages,
                      bool packageObjects = false);

double ProcessCpuSeconds();

}  // namespace velora::bench
