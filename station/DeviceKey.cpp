/*
 * Turns a path into its key by upper-casing it with discovery's helper.
 */
#include "station/DeviceKey.h"

#include "device/discovery/DeviceDiscovery.h"

namespace velora::station {

std::wstring DeviceKey(std::wstring_view path) {
  return discovery::UpperCasePath(path);
}

}  // namespace velora::station
