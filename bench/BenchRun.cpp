#include "bench/BenchRun.h"

#include <time.h>

#include <chrono>
#include <memory>

#include "tests/reliability/support/RunRecorder.h"
#include "velora/upgrade.h"

namespace velora::bench {

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

RunTiming FlashAtOnce(const std::vector<std::wstring>& devicePaths,
                      const std::vector<std::filesystem::path>& packages) {
  RunTiming timing;
  std::vector<std::unique_ptr<testing::RunRecorder>> recorders;
  std::vector<void*> contexts;
  for (std::size_t i = 0; i < devicePaths.size(); ++i) {
    recorders.push_back(std::make_unique<testing::RunRecorder>());
    contexts.push_back(upgrade_OpenDevice(devicePaths[i].c_str(), packages[i].wstring().c_str(),
                                          &testing::RunRecorder::OnEvent, recorders.back().get()));
  }
  const double cpuStart = ProcessCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  bool started = true;
  for (void* context : contexts) started = started && context && upgrade_Start(context) == 0;
  bool succeeded = started;
  for (const auto& recorder : recorders) {
    if (!started) break;
    succeeded = recorder->WaitForFinal(std::chrono::minutes(10)) && succeeded;
  }
  timing.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  timing.cpuSeconds = ProcessCpuSeconds() - cpuStart;
  for (const auto& recorder : recorders) {
    const auto events = recorder->Events();
    succeeded = succeeded && !events.empty() && events.back().type == UPGRADE_MSG_OK;
    timing.finals += (events.empty() ? std::string("none") : testing::EventName(events.back().type)) + " ";
  }
  timing.allSucceeded = succeeded;
  // The final event is the run's last act; its context may go now.
  for (void* context : contexts) upgrade_CloseDevice(context);
  return timing;
}

}  // namespace velora::bench
