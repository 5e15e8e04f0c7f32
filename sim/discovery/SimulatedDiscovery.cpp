/*
 * Keeps a fixed list of simulated devices, each with a plugged flag that decides whether it is
 * listed. SetPlugged changes the simulated device and the flag together, so listing and opening
 * agree.
 */
#include "sim/discovery/SimulatedDiscovery.h"

#include <utility>

#include "sim/Simulator.h"
#include "sim/backend/SimDeviceDetails.h"

namespace velora::discovery {

SimulatedDiscovery::SimulatedDiscovery(std::vector<Device> devices)
    : m_devices(std::move(devices)) {
  for (Device& device : m_devices) device.path = UpperCasePath(device.path);
}

bool SimulatedDiscovery::ListPresent(std::vector<DeviceInterface>& present) {
  present.clear();
  for (const Device& device : m_devices) {
    if (!device.plugged) continue;
    // A path without valid settings is still listed, with just its path and description filled in.
    DeviceInterface found = sim::SimDeviceDetails(device.path).value_or(DeviceInterface{});
    found.path = device.path;
    found.description = device.description;
    present.push_back(std::move(found));
  }
  return true;
}

bool SimulatedDiscovery::SetPlugged(std::size_t index, bool plugged) {
  if (index >= m_devices.size()) return false;
  // The device is looked up before anything changes, so a failed lookup leaves the flag as it was.
  std::shared_ptr<sim::SimDevice> device = sim::FindDevice(m_devices[index].path);
  if (!device) return false;
  device->SetPlugged(plugged);
  m_devices[index].plugged = plugged;
  return true;
}

}  // namespace velora::discovery
