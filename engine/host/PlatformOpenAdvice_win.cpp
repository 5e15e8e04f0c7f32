#include "engine/host/PlatformOpenAdvice.h"

namespace velora::host {

const char* PlatformOpenAdvice(TransportFault fault) {
  switch (fault) {
    // The driver opens a device for one program at a time, and only a device it serves.
    case TransportFault::NoPermission:
      return "another program has the device open (close it, or unplug the device and plug it "
             "in again), or the device has no DFU driver (the Device Manager shows it under its "
             "own class when it has)";
    case TransportFault::BadPath:
      return "the path names no device (velora-cli list shows the paths of the devices present, "
             "and the names of their sockets)";
    default: return nullptr;
  }
}

}  // namespace velora::host
