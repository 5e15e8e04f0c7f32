#include "cli/flash/DeviceRuns.h"

#include "base/Utf8.h"
#include "cli/flash/UpgradeEvents.h"
#include "engine/RunDetail.h"

namespace velora::cli {

DeviceRuns::~DeviceRuns() {
  for (auto& run : m_runs) {
    // The run still uses its context and this queue: leave both to the process's end.
    if (run->running) {
      (void)run->context.release();
      (void)run.release();
    }
  }
}

std::optional<std::size_t> DeviceRuns::Start(const std::string& devicePath, std::string& error) {
  const auto device = Utf8ToWide(devicePath);
  if (!device) {
    error = "device path is not valid UTF-8: " + devicePath;
    return std::nullopt;
  }
  auto run = std::make_unique<Run>();
  run->owner = this;
  run->index = m_runs.size();
  run->context = std::make_unique<UpgradeContext>();
  if (!run->context->OpenWide(*device, m_packagePath, &DeviceRuns::Forward, run.get(), error))
    return std::nullopt;
  run->running = true;
  if (upgrade_Start(run->context->Get()) != 0) {
    error = "cannot start the upgrade thread";
    return std::nullopt;
  }
  m_runs.push_back(std::move(run));
  return m_runs.size() - 1;
}

void VELORA_CALLBACK DeviceRuns::Forward(void* user, UpgradeMsgType type, std::int32_t value) {
  Run* run = static_cast<Run*>(user);
  // The context is the run's until its final event returns: its record is read here.
  if (IsFinalEvent(type)) run->outcome = RunOutcomeOf(run->context->Get());
  run->owner->Push({run->index, type, value});
}

void DeviceRuns::Push(const RunEvent& event) {
  // Notified under the lock: once the collector has the final event it may destroy this
  // object, and the run's thread must not touch it after unlocking.
  std::lock_guard lock(m_mutex);
  m_events.push_back(event);
  m_ready.notify_one();
}

void DeviceRuns::Interrupt(int count) {
  Push({0, INTERRUPT_EVENT, count});
}

RunEvent DeviceRuns::Next() {
  RunEvent event;
  {
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return !m_events.empty(); });
    event = m_events.front();
    m_events.pop_front();
  }
  if (event.type != INTERRUPT_EVENT && IsFinalEvent(event.type) && event.run < m_runs.size()) {
    // The final event was the run's last use of its context.
    Run& run = *m_runs[event.run];
    run.running = false;
    run.context.reset();
  }
  return event;
}

std::size_t DeviceRuns::Running() const {
  std::size_t count = 0;
  for (const auto& run : m_runs) count += run->running ? 1 : 0;
  return count;
}

}  // namespace velora::cli
