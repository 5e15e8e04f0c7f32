#include "station/DeviceRuns.h"

#include "base/Utf8.h"
#include "engine/PathLimit.h"
#include "engine/ResultTexts.h"
#include "engine/RunDetail.h"

namespace velora::station {

namespace {

// Longest device path (in wide characters, without the terminator) that a context holds.
constexpr std::size_t MAX_CONTEXT_PATH = UPGRADE_PATH_CAPACITY - 1;

}  // namespace

// The final events are those with a result text.
bool DeviceRuns::IsFinal(std::int32_t type) {
  return UpgradeResultText(type) != nullptr;
}

DeviceRuns::~DeviceRuns() {
  // A run uses its context and this queue until its final event, which every run delivers:
  // wait for those still going (a front end that abandons them ends the process instead).
  while (m_running > 0) (void)Next();
}

std::optional<std::size_t> DeviceRuns::Start(const std::string& devicePath, std::string& error) {
  const auto device = base::Utf8ToWide(devicePath);
  if (!device) {
    error = "device path is not valid UTF-8: " + devicePath;
    return std::nullopt;
  }
  auto run = std::make_unique<Run>();
  run->owner = this;
  run->index = m_nextIndex;
  if (device->size() > MAX_CONTEXT_PATH) {
    error = "device path has " + std::to_string(device->size()) + " characters; at most " +
            std::to_string(MAX_CONTEXT_PATH) + " are supported";
    return std::nullopt;
  }
  run->context = std::make_unique<Context>();
  run->context->handle = OpenDeviceWithPackage(device->empty() ? nullptr : device->c_str(),
                                               m_package, &DeviceRuns::Forward, run.get());
  if (run->context->handle == nullptr) {
    error = "cannot create an upgrade context (out of memory)";
    return std::nullopt;
  }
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
  if (IsFinal(type)) run->outcome = RunOutcomeOf(run->context->Get());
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
  if (event.kind == RunEvent::Kind::Run && IsFinal(event.type)) {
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

}  // namespace velora::station
