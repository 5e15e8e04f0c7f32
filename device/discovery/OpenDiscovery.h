// The discovery a command-line program uses: simulated devices when VELORA_SIM_DEVICES is set,
// else the platform's own (libusb on Linux, the device-setup interface on Windows).
//
// VELORA_SIM_DEVICES holds either "sim:" paths separated by ';', or "@FILE": a file with one
// "sim:" path per line, read again on every listing, so that rewriting the file plugs devices
// in and out (WaitForChange watches the file).
#pragma once

#include <memory>

#include "device/discovery/DeviceDiscovery.h"

namespace velora::discovery {

inline constexpr const char* SIM_DEVICES_VARIABLE = "VELORA_SIM_DEVICES";

// Null when VELORA_SIM_DEVICES is set but this program has no simulator (it never joined it to
// the device layer: sim/backend/SimBackend.h), or when the platform's discovery cannot start.
std::unique_ptr<DeviceDiscovery> OpenDiscovery();

// The discovery of devices listed in VELORA_SIM_DEVICES; the simulator registers it when it
// joins the device layer.
// Registering again replaces it.
using DeviceListDiscoveryOpen = std::unique_ptr<DeviceDiscovery> (*)();
void RegisterDeviceListDiscovery(DeviceListDiscoveryOpen open);

// The platform's own discovery, null when it cannot start.
std::unique_ptr<DeviceDiscovery> OpenPlatformDiscovery();

}  // namespace velora::discovery
