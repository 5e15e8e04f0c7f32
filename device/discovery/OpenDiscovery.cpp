/*
 * Chooses where the device listing comes from: a factory registered at run time when the
 * simulator's variable is in the environment, otherwise the discovery compiled in for the
 * platform. Registration has to come before OpenDiscovery, which loads the pointer on each such
 * call.
 */
#include "device/discovery/OpenDiscovery.h"

#include <atomic>
#include <cstdlib>

#ifdef _WIN32
#include "device/discovery/SetupApiDiscovery.h"
#else
#include "device/discovery/LibusbDiscovery.h"
#endif

namespace velora::discovery {
namespace {

// Written when the simulator joins the device layer, read afterwards.
std::atomic<DeviceListDiscoveryOpen> g_deviceListDiscovery{nullptr};

}  // namespace

void RegisterDeviceListDiscovery(DeviceListDiscoveryOpen open) {
  g_deviceListDiscovery.store(open);
}

std::unique_ptr<DeviceDiscovery> OpenPlatformDiscovery() {
#ifdef _WIN32
  return std::make_unique<SetupApiDiscovery>();
#else
  return LibusbDiscovery::Open();
#endif
}

std::unique_ptr<DeviceDiscovery> OpenDiscovery() {
  // Presence alone decides; without a registered factory the result is null, not the platform's
  // discovery.
  if (std::getenv(SIM_DEVICES_VARIABLE) != nullptr) {
    const DeviceListDiscoveryOpen open = g_deviceListDiscovery.load();
    return open != nullptr ? open() : nullptr;
  }
  return OpenPlatformDiscovery();
}

}  // namespace velora::discovery
