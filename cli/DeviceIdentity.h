// What the command line knows of a device it works on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velora::cli {

// Its path always; the rest when discovery reported it.
struct DeviceIdentity {
  std::string path;
  std::string serial;
  std::optional<std::uint16_t> vid;
  std::optional<std::uint16_t> pid;
};

// "VVVV:PPPP" in lower-case hex, or empty.
std::string UsbIdText(const DeviceIdentity& device);

}  // namespace velora::cli
