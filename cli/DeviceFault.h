// How the command line's exit code follows from what the transport met (the device layer's
// one classification, device/DriverFailure.h): info and flash give the same code for the
// same fault.
#pragma once

#include "cli/Commands.h"
#include "device/DriverFailure.h"

namespace velora::cli {

// EXIT_NO_DEVICE when nothing was at the path (absent or not connected when opened),
// EXIT_FAILED for every other fault.
inline int ExitCodeOfDeviceFault(TransportFault fault) {
  return fault == TransportFault::NotFound ? EXIT_NO_DEVICE : EXIT_FAILED;
}

}  // namespace velora::cli
