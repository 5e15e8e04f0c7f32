// Discovery through the platform's device-setup interface (SetupAPI): the present device
// interfaces of the DFU class with their device descriptions. Windows only.
#pragma once

#include "device/discovery/DeviceDiscovery.h"

namespace velora::discovery {

class SetupApiDiscovery : public DeviceDiscovery {
 public:
  bool ListPresent(std::vector<DeviceInterface>& present) override;
};

}  // namespace velora::discovery
