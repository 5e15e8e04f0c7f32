#include "cli/flash/DeviceRuns.h"

#include "base/Utf8.h"
#include "cli/flash/UpgradeEvents.h"
#include "engine/RunDetail.h"

namespace velora::cli {

DeviceRuns::~DeviceRuns() {
  for (auto& [index, run] : m_runs) {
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
  run->index = m_nextIndex;
  run->context = std::make_unique<UpgradeContext>();
  if (!run->context->OpenWithPackage(*device, m_package, &DeviceRuns::Forward, run.get(), error))
    return std::nullopt;
  run->running = true;
  if (upgrade_Start(run->context->Get()) != 0) {
    error = "cannot start the upgrade thread";
    return std::nullopt;
  }
  m_runs.emplace(m_nextIndex, std::move(run));
  ++m_running;
  return m_nextIndex++;
}

void VELORA_CALLBACK DeviceRuns::Forward(void* user, UpgradeMsgType type, std::int32_t value) {
  Run* run = static_cast<Run*>(user);
  // The context is the run's until its final event returns: its record is read here.
  if (IsFinalEvent(type)) run->outcome = RunOutcomeOf(run->context->Get());
  const RunPhase phase =
      type == UPGRADE_MSG_PROGRESS ? RunPhaseOf(run->context->Get()) : RunPhase{};
  run->owner->Push({RunEvent::Kind::Run, run->index, type, value, phase});
}

void DeviceRuns::Push(const RunEvent& event) {
  // Notified under the lock: once the collector has the final event it may destroy this
  // object, and the run's thread must not touch it after unlocking.
  std::lock_guard lock(m_mutex);
  m_events.push_back(event);
  m_ready.notify_one();
}

void DeviceRuns::Interrupt(int count) {
  RunEvent event;
  event.kind = RunEvent::Kind::Stop;
  event.value = count;
  Push(event);
}

void DeviceRuns::DevicesChanged() {
  RunEvent event;
  event.kind = RunEvent::Kind::Devices;
  Push(event);
}

RunEvent DeviceRuns::Next() {
  for (;;) {
    if (auto event = NextWithin(std::chrono::hours(1))) return *event;
  }
}

std::optional<RunEvent> DeviceRuns::NextWithin(std::chrono::milliseconds timeout) {
  RunEvent event;
  {
    std::unique_lock lock(m_mutex);
    if (!m_ready.wait_for(lock, timeout, [this] { return !m_events.empty(); })) return std::nullopt;
    event = m_events.front();
    m_events.pop_front();
  }
  return Collected(event);
}

RunEvent DeviceRuns::Collected(RunEvent event) {
  if (event.kind == RunEvent::Kind::Run && IsFinalEvent(event.type)) {
    if (const auto found = m_runs.find(event.run);
        found != m_runs.end() && found->second->running) {
      // The final event was the run's last use of its context.
      found->second->running = false;
      found->second->context.reset();
      --m_running;
    }
  }
  return event;
}

RunOutcome DeviceRuns::TakeOutcome(std::size_t run) {
  const auto found = m_runs.find(run);
  if (found == m_runs.end() || found->second->running) return {};
  RunOutcome outcome = std::move(found->second->outcome);
  m_runs.erase(found);
  return outcome;
}

}  // namespace velora::cli
