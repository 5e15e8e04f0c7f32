// Discovery of the simulated devices named in VELORA_SIM_DEVICES (see OpenDiscovery.h), so that
// listing, choosing and waiting for devices can be tried and tested without hardware.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/discovery/DeviceDiscovery.h"

namespace velora::sim {

class SimDeviceListDiscovery : public discovery::DeviceDiscovery {
 public:
  // `devices`: "sim:" paths separated by ';', or "@FILE" with one path per line (blank lines and
  // lines starting with '#' are skipped).
  explicit SimDeviceListDiscovery(std::wstring devices);

  // The listed paths that are valid "sim:" paths, in their order, each once; the filter
  // narrows nothing (every simulated device is a bootloader). False when the file cannot be
  // read.
  bool ListPresent(std::vector<discovery::DeviceInterface>& present) override;

  // A file list: Changed as soon as the file's contents differ from the last listing (the
  // file is looked at every POLL_INTERVAL; simulated devices have no hot-plug events). A
  // fixed list never changes: TimedOut or Woken.
  discovery::WaitResult WaitForChange(std::chrono::milliseconds timeout) override;
  void Wake() override;

  static constexpr std::chrono::milliseconds POLL_INTERVAL{50};

 private:
  // The file's bytes; empty optional when it cannot be read (a missing file lists nothing).
  std::optional<std::vector<std::uint8_t>> ReadListFile() const;

  std::wstring m_list;                 // the ';'-separated paths, when no file is used
  std::optional<std::wstring> m_file;  // the "@FILE" name
  std::optional<std::vector<std::uint8_t>> m_listed;  // file contents at the last listing

  std::mutex m_wakeLock;
  std::condition_variable m_wakeSignal;
  bool m_woken = false;  // guarded by m_wakeLock
};

// The discovery of the devices VELORA_SIM_DEVICES names; null when it is not set. OpenDiscovery()
// calls it once the simulator has joined the device layer (SimBackend.h).
std::unique_ptr<discovery::DeviceDiscovery> OpenSimDeviceListDiscovery();

}  // namespace velora::sim
