// What the station and the command line know of a device they work on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/discovery/DeviceDiscovery.h"

namespace velora::station {

// Its path always; the rest when discovery reported it.
struct DeviceIdentity {
  std::string path;
  std::string serial;
  std::optional<std::uint16_t> vid;
  std::optional<std::uint16_t> pid;
};

// What discovery reports of one interface, as the station and its front ends name it.
DeviceIdentity IdentityOf(const discovery::DeviceInterface& present);

// Whether a listed serial is the one asked for. Windows hands serials over in the case of the
// path or instance id they come from, not in the device's own; there case is ignored.
bool SameSerial(const std::string& listed, const std::string& wanted);

}  // namespace velora::station
