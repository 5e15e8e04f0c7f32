// The station's eyes: a thread that owns the discovery, lists the devices present at each
// arrival or removal the platform reports, and posts a Devices event to the runs' queue, so that
// one thread waits for devices and runs alike.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/discovery/DeviceDiscovery.h"
#include "station/DeviceRuns.h"

namespace velora::station {

// How long one wait for a change lasts when the back-end cannot report changes.
inline constexpr std::chrono::milliseconds FALLBACK_POLL{250};

class DeviceWatcher {
 public:
  // Starts watching at once; the first listing is posted right away.
  DeviceWatcher(discovery::DeviceDiscovery& discovery, DeviceRuns& queue);
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  struct Listing {
    std::vector<discovery::DeviceInterface> present;
    // The upper-cased paths of the devices that left since the last Take(), even those back
    // in `present` by now: a board swapped between two takes is still a departure.
    std::set<std::wstring> departed;
  };

  // The newest listing since the last call; none when there was none, or when the devices
  // could not be listed (`failed` then says so).
  std::optional<Listing> Take(bool& failed);

 private:
  void Watch();

  discovery::DeviceDiscovery& m_discovery;
  DeviceRuns& m_queue;
  std::mutex m_lock;
  std::condition_variable m_stopped;
  bool m_stop = false;
  std::optional<Listing> m_latest;
  std::set<std::wstring> m_departed;
  std::set<std::wstring> m_listed;  // the paths of the last listing
  bool m_failed = false;
  std::thread m_thread;
};

}  // namespace velora::station
