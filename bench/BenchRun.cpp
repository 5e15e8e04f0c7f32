/*
 * Times a batch of upgrade runs, from opening the first context to the last final event.
 * FlashAtOnce pairs each device with a recorder, opens every context before starting one, waits on
 * the recorders in turn and closes the contexts once both clocks are read. Each recorder is the
 * user pointer of its run's callback, so it has to outlive that run.
 */
#include "bench/BenchRun.h"

#include <time.h>

#include <chrono>
#include <memory>

#include "engine/RunDetail.h"
#include "engine/package/Package.h"
#include "sim/Simulator.h"
#include "tests/support/EventRecorder.h"
#include "velora/upgrade.h"

namespace velora::bench {

// Sums the time of all threads in the process, so parallel runs can use more CPU seconds than wall
// seconds.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// `packages` needs at least as many entries as `devicePaths`, because it is indexed without a
// check.
RunTiming FlashAtOnce(const std::vector<std::wstring>& devicePaths,
                      const std::vector<std::filesystem::path>& packages, bool packageObjects) {
  RunTiming timing;
  std::vector<std::unique_ptr<test::EventRecorder>> recorders;
  for (std::size_t i = 0; i < devicePaths.size(); ++i) {
    recorders.push_back(std::make_unique<test::EventRecorder>());
    // The request log is the device's memory, not the host's: keep it short.
    recorders.back()->onProgress = [device = sim::FindDevice(devicePaths[i])](std::int32_t) {
      if (device) device->ClearLog();
    };
  }
  const double cpuStart = ProcessCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  std::vector<void*> contexts;
  for (std::size_t i = 0; i < devicePaths.size(); ++i) {
    void* user = recorders[i].get();
    contexts.push_back(
        packageObjects ? OpenDeviceWithPackage(devicePaths[i].c_str(),
                                               Package::ReadPath(packages[i].wstring().c_str()),
                                               &test::EventRecorder::OnEvent, user)
                       : upgrade_OpenDevice(devicePaths[i].c_str(), packages[i].wstring().c_str(),
                                            &test::EventRecorder::OnEvent, user));
  }
  bool started = true;
  // The && chain stops at the first failure: later contexts are not started.
  for (void* context : contexts) started = started && context && upgrade_Start(context) == 0;
  std::vector<UpgradeMsgType> finals;
  for (const auto& recorder : recorders) {
    // UPGRADE_MSG_PROGRESS stands for "no final event in time".
    if (started) {
      // The limit applies to each wait separately, so several silent runs can add up to more than
      // 600 seconds.
      finals.push_back(recorder->WaitForFinal(std::chrono::seconds(600)) ? *recorder->Final()
                                                                         : UPGRADE_MSG_PROGRESS);
    }
  }
  timing.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  timing.cpuSeconds = ProcessCpuSeconds() - cpuStart;
  // If a start failed, `finals` is empty and this false value stands.
  timing.allSucceeded = started;
  for (const UpgradeMsgType final : finals) {
    timing.allSucceeded = timing.allSucceeded && final == UPGRADE_MSG_OK;
    timing.finals += test::EventName(final) + " ";
  }
  // The final event is the run's last act; its context may go now.
  for (void* context : contexts) upgrade_CloseDevice(context);
  return timing;
}

}  // namespace velora::bench
