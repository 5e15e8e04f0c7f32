#include "cli/UpgradeEvents.h"

namespace velora::cli {

bool IsFinalEvent(std::int32_t type) {
  switch (type) {
    case UPGRADE_MSG_OK:
    case UPGRADE_MSG_FILE_ERROR:
    case UPGRADE_MSG_DEVICE_ERROR:
    case UPGRADE_MSG_ERASE_ERROR:
    case UPGRADE_MSG_WRITE_ERROR:
      return true;
    default:
      return false;
  }
}

const char* FinalEventText(std::int32_t type) {
  switch (type) {
    case UPGRADE_MSG_OK: return "upgrade ok";
    case UPGRADE_MSG_FILE_ERROR: return "open file fail!";
    case UPGRADE_MSG_DEVICE_ERROR: return "open device fail!";
    case UPGRADE_MSG_ERASE_ERROR: return "erase flash fail!";
    case UPGRADE_MSG_WRITE_ERROR: return "write flash fail!";
    default: return "";
  }
}

void VELORA_CALLBACK UpgradeEventQueue::Forward(void* user, UpgradeMsgType type, std::int32_t value) {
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
