// The simulated bootloader as a driver back-end: what the device layer's table calls for a
// "sim:" path once the simulator has joined it (SimBackend.h).
#pragma once

#include <memory>

#include "device/backends/DriverInterface.h"

namespace velora::sim {

// Opens the simulated device `path` names; null with DriverLastError() set when it cannot.
std::unique_ptr<DriverInterface> OpenSimDriverInterface(const wchar_t* path);

}  // namespace velora::sim
