/*
 * A background thread alternates between listing the devices present and waiting for a change, and
 * stores what it finds under m_lock before it posts a Devices event. Take empties that shared
 * state for its caller. Several listings may pass between two takes: only the newest survives,
 * while departures add up.
 */
#include "station/DeviceWatcher.h"
#include "station/DeviceKey.h"

#include <chrono>
#include <utility>

namespace velora::station {
DeviceWatcher::DeviceWatcher(discovery::DeviceDiscovery& discovery, DeviceRuns& queue)
    : m_discovery(discovery), m_queue(queue), m_thread([this] { Watch(); }) {}

DeviceWatcher::~DeviceWatcher() {
  {
    std::lock_guard guard(m_lock);
    m_stop = true;
  }
  // Watch may be sleeping in either of two waits: this ends the fallback one, Wake the
  // discovery's.
  m_stopped.notify_all();
  m_discovery.Wake();
  m_thread.join();
}

std::optional<DeviceWatcher::Listing> DeviceWatcher::Take(bool& failed) {
  std::lock_guard guard(m_lock);
  failed = m_failed;
  m_failed = false;
  auto latest = std::move(m_latest);
  m_latest.reset();
  if (latest) latest->departed = std::exchange(m_departed, {});
  return latest;
}

void DeviceWatcher::Watch() {
  for (;;) {
    std::vector<discovery::DeviceInterface> present;
    const bool listed = m_discovery.ListPresent(present);
    {
      std::lock_guard guard(m_lock);
      if (m_stop) return;
      if (listed) {
        std::set<std::wstring> paths;
        for (const discovery::DeviceInterface& entry : present) paths.insert(DeviceKey(entry.path));
        // A path in the last successful listing but not in this one has left. A failed listing
        // leaves m_listed alone, so the next good one is compared with it.
        for (const std::wstring& path : m_listed) {
          if (paths.count(path) == 0) m_departed.insert(path);
        }
        m_listed = std::move(paths);
        m_latest = Listing{std::move(present), {}};
      } else {
        m_failed = true;
      }
    }
    m_queue.DevicesChanged();
    const auto result = m_discovery.WaitForChange(std::chrono::hours(1));
    std::unique_lock lock(m_lock);
    if (result == discovery::WaitResult::Failed) {
      // No word of changes from this back-end: look again after a short while.
      m_stopped.wait_for(lock, FALLBACK_POLL, [this] { return m_stop; });
    }
    if (m_stop) return;
  }
}

}  // namespace velora::station
