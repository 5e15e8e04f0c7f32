// Receives the events of one run (pass EventRecorder::OnEvent as the callback and the recorder
// as the user pointer) and records what the process held when the final event arrived.
// Every member function is safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "velora/upgrade.h"

namespace velora::test {

struct RunEvent {
  UpgradeMsgType type;
  std::int32_t value;
};

bool IsFinalEvent(UpgradeMsgType type);
std::string EventName(UpgradeMsgType type);

// What the process held at the moment the (first) final event arrived.
struct FinalSnapshot {
  std::size_t registeredDevices = 0;  // DeviceRegistryCount()
  bool packageOpen = false;           // the package file still had a descriptor
  int simInterfaces = 0;              // driver interfaces open on the simulated device
};

class EventRecorder {
 public:
  // `package` and `device` (either may be empty) are looked at when the final event arrives.
  explicit EventRecorder(std::filesystem::path package = {},
                         std::shared_ptr<sim::SimDevice> device = nullptr);
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  static void VELORA_CALLBACK OnEvent(void* user, UpgradeMsgType type, std::int32_t value);

  // Set before the run starts: what to look at when the final event arrives. A null `device`
  // keeps the device watched so far.
  void Watch(std::filesystem::path package, std::shared_ptr<sim::SimDevice> device);
  // Optional, set before the run starts: runs inside every progress event with its value, and
  // inside the first final event after the snapshot (before WaitForFinal returns).
  std::function<void(std::int32_t)> onProgress;
  std::function<void()> onFinal;

  std::vector<RunEvent> Events() const;
  std::vector<std::int32_t> Progress() const;
  // The first final event, if one has arrived.
  std::optional<UpgradeMsgType> Final() const;
  int FinalCount() const;
  bool EventAfterFinal() const;
  FinalSnapshot Snapshot() const;
  // Waits for the first final event (and its onFinal); false when `timeout` passed first.
  bool WaitForFinal(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

 private:
  void Record(UpgradeMsgType type, std::int32_t value);
  FinalSnapshot TakeSnapshot() const;

  std::filesystem::path m_package;
  std::shared_ptr<sim::SimDevice> m_device;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_finalArrived;
  std::vector<RunEvent> m_events;
  FinalSnapshot m_snapshot;
  bool m_finalSeen = false;  // a final event has come in
  bool m_finalDone = false;  // ... and its onFinal has returned
};

// Runs an upgrade of `package` onto `devicePath` on the calling thread, through the same
// entry routine a detached run thread uses, so that every event the run ever sends has
// arrived when this returns. False when no context could be made.
bool RunOnThisThread(const std::wstring& devicePath, const std::filesystem::path& package,
                     EventRecorder& recorder);

// Checks the rules every finished run obeys: exactly one final event, last, with value 0;
// progress values within 0..100 and never decreasing. Returns a description of the first
// rule broken, or an empty string.
std::string CheckEventRules(const std::vector<RunEvent>& events);

}  // namespace velora::test
