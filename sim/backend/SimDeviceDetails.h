// What discovery reports of a simulated device: its USB id, texts and serial.
#pragma once

#include <optional>
#include <string_view>

#include "device/discovery/DeviceDiscovery.h"

namespace velora::sim {

inline constexpr std::wstring_view SIM_MANUFACTURER = L"Velora simulator";

// The listing entry for `path`: the path as given, VID:PID from vid=/pid=, product and
// description from info1=, the serial from serial= or, without one, "SIM-" and eight hex
// digits derived from the upper-cased path (the same device always shows the same serial).
// Bus, port chain and interface are unknown. Empty when the path is not a valid "sim:" path.
std::optional<discovery::DeviceInterface> SimDeviceDetails(std::wstring_view path);

}  // namespace velora::sim
