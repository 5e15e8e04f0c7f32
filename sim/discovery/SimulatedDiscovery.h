// Discovery of simulated bootloaders: a fixed set of "sim:" devices that can be plugged in
// and out at run time (the demo program and tests). Portable: no platform headers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device/discovery/DeviceDiscovery.h"

namespace velora::discovery {

class SimulatedDiscovery : public DeviceDiscovery {
 public:
  // A device the discovery knows of. `path` must name a simulated device ("sim:...").
  // The stored path is upper-cased, as the device list stores it, so the device that the
  // transport later opens by the listed path is the very one plugged in and out here.
  struct Device {
    std::wstring path;
    std::wstring description;
    bool plugged = true;
  };

  explicit SimulatedDiscovery(std::vector<Device> devices);

  bool ListPresent(std::vector<DeviceInterface>& present) override;

  std::size_t DeviceCount() const { return m_devices.size(); }
  const Device& DeviceAt(std::size_t index) const { return m_devices.at(index); }

  // Plugs device `index` in or out: what ListPresent reports changes, and so does the
  // simulated device itself (an unplugged one refuses every request). Returns false when
  // there is no such device, or the simulator does not know its path.
  bool SetPlugged(std::size_t index, bool plugged);

 private:
  std::vector<Device> m_devices;
};

}  // namespace velora::discovery
