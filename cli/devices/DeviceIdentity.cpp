/*
 * Formats a device's USB id, which needs both halves known: with either missing the text is empty.
 */
#include "cli/devices/DeviceIdentity.h"

#include <cstdio>

namespace velora::cli {

std::string UsbIdText(const DeviceIdentity& device) {
  if (!device.vid || !device.pid) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", static_cast<unsigned>(*device.vid),
                static_cast<unsigned>(*device.pid));
  return text;
}

}  // namespace velora::cli
