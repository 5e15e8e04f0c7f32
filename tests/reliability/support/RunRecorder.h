// Records the events of a run and what the process held when its final event arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "velora/upgrade.h"

namespace velora::testing {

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

// Pass RunRecorder::OnEvent as the callback and the recorder as the user pointer. All members
// are safe to call from any thread.
class RunRecorder {
 public:
  // `package` and `device` (either may be empty) are inspected when the final event arrives.
  explicit RunRecorder(std::filesystem::path package = {},
                       std::shared_ptr<sim::SimDevice> device = nullptr);

  static void VELORA_CALLBACK OnEvent(void* user, UpgradeMsgType type, std::int32_t value);

  std::vector<RunEvent> Events() const;
  std::vector<std::int32_t> Progress() const;
  FinalSnapshot Snapshot() const;
  // Waits for the first final event; false when `timeout` passed first.
  bool WaitForFinal(std::chrono::milliseconds timeout) const;

 private:
  void Record(UpgradeMsgType type, std::int32_t value);

  const std::filesystem::path m_package;
  const std::shared_ptr<sim::SimDevice> m_device;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_finalArrived;
  std::vector<RunEvent> m_events;
  FinalSnapshot m_snapshot;
  bool m_sawFinal = false;
};

// Runs an upgrade of `package` onto `devicePath` on the calling thread, through the same
// entry routine a detached run thread uses, so that every event the run ever sends has
// arrived when this returns. False when no context could be made.
bool RunOnThisThread(const std::wstring& devicePath, const std::filesystem::path& package,
                     RunRecorder& recorder);

// Checks the rules every finished run obeys: exactly one final event, last, with value 0;
// progress values within 0..100 and never decreasing. Returns a description of the first
// rule broken, or an empty string.
std::string CheckEventRules(const std::vector<RunEvent>& events);

}  // namespace velora::testing
