/*
 * Collects the events an upgrade run sends through its C callback, so that tests can wait for the
 * end and check the order. OnEvent turns the user pointer back into the recorder and passes the
 * event to Record. The first final event takes a snapshot of what is still open, runs `onFinal`,
 * and only then releases WaitForFinal. One mutex guards the recorded state, while probes and
 * callbacks run outside it.
 */
#include "tests/support/EventRecorder.h"

#include <utility>

#include "device/DeviceTransport.h"
#include "engine/UpgradeThread.h"
#include "tests/support/ProcessProbe.h"

namespace velora::test {

// Unknown types count as final too, so an unexpected event ends the run instead of passing as
// progress.
bool IsFinalEvent(UpgradeMsgType type) {
  return type != UPGRADE_MSG_PROGRESS;
}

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

EventRecorder::EventRecorder(std::filesystem::path package, std::shared_ptr<sim::SimDevice> device)
    : m_package(std::move(package)), m_device(std::move(device)) {}

// `user` must be the recorder given to upgrade_OpenDevice, and it must outlive the run.
void VELORA_CALLBACK EventRecorder::OnEvent(void* user, UpgradeMsgType type, std::int32_t value) {
  static_cast<EventRecorder*>(user)->Record(type, value);
}

// A null device keeps the one already watched, whereas the package is replaced even by an empty
// path.
void EventRecorder::Watch(std::filesystem::path package, std::shared_ptr<sim::SimDevice> device) {
  std::lock_guard lock(m_mutex);
  m_package = std::move(package);
  if (device) m_device = std::move(device);
}

FinalSnapshot EventRecorder::TakeSnapshot() const {
  std::filesystem::path package;
  std::shared_ptr<sim::SimDevice> device;
  {
    std::lock_guard lock(m_mutex);
    package = m_package;
    device = m_device;
  }
  // Taken outside the lock: the probes do I/O and the registry has its own lock.
  FinalSnapshot snapshot;
  snapshot.registeredDevices = DeviceRegistryCount();
  // An empty path counts as not open, and a missing device as no interfaces.
  snapshot.packageOpen = !package.empty() && IsFileOpenInProcess(package);
  snapshot.simInterfaces = device ? device->OpenInterfaces() : 0;
  return snapshot;
}

void EventRecorder::Record(UpgradeMsgType type, std::int32_t value) {
  if (!IsFinalEvent(type)) {
    {
      std::lock_guard lock(m_mutex);
      m_events.push_back({type, value});
    }
    // Called without the lock, so the callback may read the recorder, for example through Events.
    if (onProgress) onProgress(value);
    return;
  }
  bool first = false;
  {
    std::lock_guard lock(m_mutex);
    m_events.push_back({type, value});
    first = !m_finalSeen;
    m_finalSeen = true;
  }
  // A second final event is stored for FinalCount to find, but it must not replace the snapshot or
  // run the action again.
  if (!first) return;
  const FinalSnapshot snapshot = TakeSnapshot();
  {
    std::lock_guard lock(m_mutex);
    m_snapshot = snapshot;
  }
  // Outside the lock: the action may close the run's context, which waits for nothing here.
  if (onFinal) onFinal();
  std::lock_guard lock(m_mutex);
  // Set last, so whoever returns from WaitForFinal finds the snapshot taken and `onFinal`
  // finished.
  m_finalDone = true;
  m_finalArrived.notify_all();
}

std::vector<RunEvent> EventRecorder::Events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::vector<std::int32_t> EventRecorder::Progress() const {
  std::vector<std::int32_t> progress;
  for (const RunEvent& event : Events()) {
    if (event.type == UPGRADE_MSG_PROGRESS) progress.push_back(event.value);
  }
  return progress;
}

std::optional<UpgradeMsgType> EventRecorder::Final() const {
  for (const RunEvent& event : Events()) {
    if (IsFinalEvent(event.type)) return event.type;
  }
  return std::nullopt;
}

int EventRecorder::FinalCount() const {
  int count = 0;
  for (const RunEvent& event : Events()) count += IsFinalEvent(event.type) ? 1 : 0;
  return count;
}

// Looks at the first final event only, so a repeated final event counts as one that follows.
bool EventRecorder::EventAfterFinal() const {
  const std::vector<RunEvent> events = Events();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (IsFinalEvent(events[i].type)) return i + 1 < events.size();
  }
  return false;
}

FinalSnapshot EventRecorder::Snapshot() const {
  std::lock_guard lock(m_mutex);
  return m_snapshot;
}

// Returns at once if the end has already come, and false if the time runs out.
bool EventRecorder::WaitForFinal(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_finalArrived.wait_for(lock, timeout, [this] { return m_finalDone; });
}

// Runs the whole upgrade before returning. True means that the device opened, not that the upgrade
// succeeded; the recorder holds the outcome.
bool RunOnThisThread(const std::wstring& devicePath, const std::filesystem::path& package,
                     EventRecorder& recorder) {
  const std::wstring packagePath = package.wstring();
  void* context = upgrade_OpenDevice(devicePath.c_str(), packagePath.c_str(),
                                     &EventRecorder::OnEvent, &recorder);
  if (context == nullptr) return false;
  UpgradeThreadProc(context);
  upgrade_CloseDevice(context);
  return true;
}

// Returns the first broken rule, or an empty text if all hold. Equal progress values may repeat,
// but 0, 50, 40 followed by a final event gives "progress went back from 50 to 40".
std::string CheckEventRules(const std::vector<RunEvent>& events) {
  if (events.empty()) return "no event at all";
  std::int32_t last = 0;
  // Stops before the last event, which alone may be final and is checked after the loop.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const RunEvent& event = events[i];
    if (IsFinalEvent(event.type)) {
      return "final event " + EventName(event.type) + " at position " + std::to_string(i) +
             " is followed by " + std::to_string(events.size() - i - 1) + " more";
    }
    if (event.value < 0 || event.value > 100) {
      return "progress value " + std::to_string(event.value) + " out of 0..100";
    }
    if (event.value < last) {
      return "progress went back from " + std::to_string(last) + " to " +
             std::to_string(event.value);
    }
    last = event.value;
  }
  const RunEvent& final = events.back();
  if (!IsFinalEvent(final.type)) return "the last event is not final";
  if (final.value != 0) return "final event value " + std::to_string(final.value);
  return {};
}

}  // namespace velora::test
