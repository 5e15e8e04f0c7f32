#include "bench/BenchRun.h"

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "sim/Simulator.h"
#include "tests/reliability/support/RunRecorder.h"
#include "velora/upgrade.h"

namespace velora::bench {
namespace {

// Keeps the final event only, and keeps the device's request log short.
class RunWatch {
 public:
  explicit RunWatch(std::shared_ptr<sim::SimDevice> device) : m_device(std::move(device)) {}

  static void VELORA_CALLBACK OnEvent(void* user, UpgradeMsgType type, std::int32_t) {
    auto* watch = static_cast<RunWatch*>(user);
    if (type == UPGRADE_MSG_PROGRESS) {
      if (watch->m_device) watch->m_device->ClearLog();
      return;
    }
    std::lock_guard lock(watch->m_mutex);
    watch->m_final = type;
    watch->m_ended = true;
    watch->m_endedSignal.notify_all();
  }

  // The final event, or UPGRADE_MSG_PROGRESS when none came in time.
  UpgradeMsgType WaitForFinal(std::chrono::seconds timeout) {
    std::unique_lock lock(m_mutex);
    m_endedSignal.wait_for(lock, timeout, [this] { return m_ended; });
    return m_ended ? m_final : UPGRADE_MSG_PROGRESS;
  }

 private:
  const std::shared_ptr<sim::SimDevice> m_device;
  std::mutex m_mutex;
  std::condition_variable m_endedSignal;
  bool m_ended = false;
  UpgradeMsgType m_final = UPGRADE_MSG_PROGRESS;
};

}  // namespace

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

RunTiming FlashAtOnce(const std::vector<std::wstring>& devicePaths,
                      const std::vector<std::filesystem::path>& packages) {
  RunTiming timing;
  std::vector<std::unique_ptr<RunWatch>> watches;
  std::vector<void*> contexts;
  for (std::size_t i = 0; i < devicePaths.size(); ++i) {
    watches.push_back(std::make_unique<RunWatch>(sim::FindDevice(devicePaths[i])));
    contexts.push_back(upgrade_OpenDevice(devicePaths[i].c_str(), packages[i].wstring().c_str(),
                                          &RunWatch::OnEvent, watches.back().get()));
  }
  const double cpuStart = ProcessCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  bool started = true;
  for (void* context : contexts) started = started && context && upgrade_Start(context) == 0;
  std::vector<UpgradeMsgType> finals;
  for (const auto& watch : watches) {
    if (started) finals.push_back(watch->WaitForFinal(std::chrono::seconds(600)));
  }
  timing.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  timing.cpuSeconds = ProcessCpuSeconds() - cpuStart;
  timing.allSucceeded = started;
  for (const UpgradeMsgType final : finals) {
    timing.allSucceeded = timing.allSucceeded && final == UPGRADE_MSG_OK;
    timing.finals += testing::EventName(final) + " ";
  }
  // The final event is the run's last act; its context may go now.
  for (void* context : contexts) upgrade_CloseDevice(context);
  return timing;
}

}  // namespace velora::bench
