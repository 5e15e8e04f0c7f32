/*
 * Chooses a fixed text for two kinds of failed open and returns null for the others. The texts are
 * string literals, so the caller may keep the pointer and must not free it.
 */
#include "engine/host/PlatformOpenAdvice.h"

namespace velora::host {

const char* PlatformOpenAdvice(TransportFault fault) {
  switch (fault) {
    // The udev rule grants the logged-in user access to bootloader devices.
    case TransportFault::NoPermission:
      return "no permission to open the device: install the udev rule 70-velora.rules (the "
             "package puts it in /usr/lib/udev/rules.d; from the sources: sudo cp "
             "packaging/udev/70-velora.rules /etc/udev/rules.d/), reload it with sudo udevadm "
             "control --reload-rules && sudo udevadm trigger and plug the device in again; or be "
             "a member of the plugdev group, or run velora as root";
    case TransportFault::BadPath:
      // In the example, 1 is the bus, 4.2 the chain of ports and 0 the interface.
      return "the path names no device (a USB path reads usb:<bus>-<port>[.<port>...]:<interface>, "
             "e.g. usb:1-4.2:0)";
    default: return nullptr;
  }
}

}  // namespace velora::host
