#include "cli/UpgradeEvents.h"

#include "engine/ResultTexts.h"

namespace velora::cli {

// The final events are those with a result text.
bool IsFinalEvent(std::int32_t type) {
  return UpgradeResultText(type) != nullptr;
}

void VELORA_CALLBACK UpgradeEventQueue::Forward(void* user, UpgradeMsgType type,
                                                std::int32_t value) {
  static_cast<UpgradeEventQueue*>(user)->Push({type, value});
}

void UpgradeEventQueue::Push(const UpgradeEvent& event) {
  // Notified under the lock: once the waiter sees the final event it may destroy the queue,
  // and this thread must not touch the queue after unlocking.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_events.push_back(event);
  m_ready.notify_one();
}

UpgradeEvent UpgradeEventQueue::Pop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_ready.wait(lock, [this] { return !m_events.empty(); });
  const UpgradeEvent event = m_events.front();
  m_events.pop_front();
  return event;
}

}  // namespace velora::cli
