// What a person can do about a device that did not open, where the platform decides it: the
// rights to open a USB device on Linux, the one-program-at-a-time DFU driver on Windows, and
// the form of the platform's device paths.
#pragma once

#include "device/DriverFailure.h"

namespace velora::host {

// The whole clause for an open that failed with `fault` (NoPermission, BadPath), advice
// included; null for a fault whose words do not depend on the platform.
const char* PlatformOpenAdvice(TransportFault fault);

}  // namespace velora::host
