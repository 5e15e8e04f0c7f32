// What the command line knows of a device it works on.
#pragma once

#include <string>

#include "station/DeviceIdentity.h"

namespace velora::cli {

using station::DeviceIdentity;

// "VVVV:PPPP" in lower-case hex, or empty.
std::string UsbIdText(const DeviceIdentity& device);

}  // namespace velora::cli
