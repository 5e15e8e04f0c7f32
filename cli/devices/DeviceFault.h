// How the command line's exit code follows from what the transport met (the device layer's
// one classification, device/DriverFailure.h): info and flash give the same code for the
// same fault.
#pragma once

#include "cli/common/Commands.h"
#include "device/DriverFailure.h"

namespace velora::cli {

// EXIT_NO_DEVICE when nothing was at the path (absent or not connected when opened),
// EXIT_USAGE for a path no device can have (the argument is wrong, not the device),
// EXIT_FAILED for every other fault.
inline int ExitCodeOfDeviceFault(TransportFault fault) {
  switch (fault) {
    case TransportFault::NotFound: return EXIT_NO_DEVICE;
    case TransportFault::BadPath: return EXIT_USAGE;
    default: return EXIT_FAILED;
  }
}

}  // namespace velora::cli
