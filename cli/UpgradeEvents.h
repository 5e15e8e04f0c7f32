// Hands the events of a run from the run's thread to the thread that waits for them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "velora/upgrade.h"

namespace velora::cli {

struct UpgradeEvent {
  std::int32_t type = 0;
  std::int32_t value = 0;
};

// True for the events that end a run (every event but UPGRADE_MSG_PROGRESS of 256-261).
bool IsFinalEvent(std::int32_t type);

class UpgradeEventQueue {
 public:
  // The run's callback; `user` is the queue.
  static void VELORA_CALLBACK Forward(void* user, UpgradeMsgType type, std::int32_t value);

  void Push(const UpgradeEvent& event);
  // Blocks until an event is there.
  UpgradeEvent Pop();

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<UpgradeEvent> m_events;
};

}  // namespace velora::cli
