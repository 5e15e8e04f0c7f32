// What the station and the command line know of a device they work on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velora::station {

// Its path always; the rest when discovery reported it.
struct DeviceIdentity {
  std::string path;
  std::string serial;
  std::optional<std::uint16_t> vid;
  std::optional<std::uint16_t> pid;
};

}  // namespace velora::station
