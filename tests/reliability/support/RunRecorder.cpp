/*
 * Collects the events of an upgrade run and judges their order. The callback receives the recorder
 * as its user pointer and hands each event to Record, which stores it under the mutex and, at the
 * first final event, also stores a snapshot of held resources and wakes waiters. Readers get
 * copies taken under the same mutex. A run can be driven on the calling thread, after which the
 * copied events can go through the rule check.
 */
#include "tests/reliability/support/RunRecorder.h"

#include <utility>

#include "device/DeviceTransport.h"
#include "engine/UpgradeThread.h"
#include "tests/reliability/support/ProcessProbe.h"

namespace velora::testing {

bool IsFinalEvent(UpgradeMsgType type) { return type != UPGRADE_MSG_PROGRESS; }

// There is no default case: a value outside the enum leaves the switch and is named by number, so
// 42 gives "event 42".
std::string EventName(UpgradeMsgType type) {
  switch (type) {
    case UPGRADE_MSG_OK: return "OK";
    case UPGRADE_MSG_PROGRESS: return "PROGRESS";
    case UPGRADE_MSG_FILE_ERROR: return "FILE_ERROR";
    case UPGRADE_MSG_DEVICE_ERROR: return "DEVICE_ERROR";
    case UPGRADE_MSG_ERASE_ERROR: return "ERASE_ERROR";
    case UPGRADE_MSG_WRITE_ERROR: return "WRITE_ERROR";
  }
  return "event " + std::to_string(static_cast<int>(type));
}

RunRecorder::RunRecorder(std::filesystem::path package, std::shared_ptr<sim::SimDevice> device)
    : m_package(std::move(package)), m_device(std::move(device)) {}

void VELORA_CALLBACK RunRecorder::OnEvent(void* user, UpgradeMsgType type, std::int32_t value) {
  static_cast<RunRecorder*>(user)->Record(type, value);
}

void RunRecorder::Record(UpgradeMsgType type, std::int32_t value) {
  FinalSnapshot snapshot;
  const bool final = IsFinalEvent(type);
  if (final) {
    // Taken outside the lock: the probes do I/O and the registry has its own lock.
    snapshot.registeredDevices = DeviceRegistryCount();
    snapshot.packageOpen = !m_package.empty() && IsFileOpenInProcess(m_package);
    snapshot.simInterfaces = m_device ? m_device->OpenInterfaces() : 0;
  }
  std::lock_guard lock(m_mutex);
  m_events.push_back({type, value});
  // Later final events are still kept in the list, where CheckEventRules finds them, but don't
  // replace the snapshot. Flag and snapshot change under one lock, so a woken waiter sees both.
  if (final && !m_sawFinal) {
    m_sawFinal = true;
    m_snapshot = snapshot;
    m_finalArrived.notify_all();
  }
}

std::vector<RunEvent> RunRecorder::Events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::vector<std::int32_t> RunRecorder::Progress() const {
  std::vector<std::int32_t> progress;
  // Events() returns a copy, so the loop runs without the lock.
  for (const auto& event : Events()) {
    if (event.type == UPGRADE_MSG_PROGRESS) progress.push_back(event.value);
  }
  return progress;
}

FinalSnapshot RunRecorder::Snapshot() const {
  std::lock_guard lock(m_mutex);
  return m_snapshot;
}

bool RunRecorder::WaitForFinal(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // The predicate makes this return at once if the final event came before the wait, and ignores
  // spurious wakeups.
  return m_finalArrived.wait_for(lock, timeout, [this] { return m_sawFinal; });
}

bool RunOnThisThread(const std::wstring& devicePath, const std::filesystem::path& package,
                     RunRecorder& recorder) {
  const std::wstring packagePath = package.wstring();
  void* context = upgrade_OpenDevice(devicePath.c_str(), packagePath.c_str(),
                                     &RunRecorder::OnEvent, &recorder);
  if (context == nullptr) return false;
  // The run uses the context until this returns, so the close has to come after it.
  UpgradeThreadProc(context);
  upgrade_CloseDevice(context);
  return true;
}

std::string CheckEventRules(const std::vector<RunEvent>& events) {
  if (events.empty()) return "no event at all";
  std::int32_t last = 0;
  // Stops before the last event, which is checked separately below. Writing the bound as i + 1
  // avoids an unsigned underflow.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const auto& event = events[i];
    if (IsFinalEvent(event.type)) {
      return "final event " + EventName(event.type) + " at position " + std::to_string(i) +
             " is followed by " + std::to_string(events.size() - i - 1) + " more";
    }
    if (event.value < 0 || event.value > 100) {
      return "progress value " + std::to_string(event.value) + " out of 0..100";
    }
    // Equal values pass: 40, 40 is accepted, while 40, 39 is reported.
    if (event.value < last) {
      return "progress went back from " + std::to_string(last) + " to " +
             std::to_string(event.value);
    }
    last = event.value;
  }
  const auto& final = events.back();
  if (!IsFinalEvent(final.type)) return "the last event is not final";
  if (final.value != 0) return "final event value " + std::to_string(final.value);
  return {};
}

}  // namespace velora::testing
