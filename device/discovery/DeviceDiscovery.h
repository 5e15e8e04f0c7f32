// The discovery seam: which bootloader device interfaces are present right now.
//
// The main dialog asks it for the present interfaces of the DFU class each time it rebuilds
// its device list. Back-ends: SetupApiDiscovery (the platform's device-setup interface,
// Windows only) and SimulatedDiscovery (simulated bootloaders, for the demo and for tests).
//
// Thread rules: a back-end is used by one thread at a time (the dialog's thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::discovery {

// One present device interface.
struct DeviceInterface {
  std::wstring path;                        // interface path, as the transport opens it
  std::optional<std::wstring> description;  // the device's description; none when unreadable
};

class DeviceDiscovery {
 public:
  virtual ~DeviceDiscovery() = default;

  // Fills `present` (emptied first) with the present interfaces of the DFU class, in the
  // order the platform reports them. An interface whose path cannot be read is left out.
  // Returns false, with `present` empty, when the set of present devices cannot be had.
  // Does not block beyond the platform query; opens no device.
  virtual bool ListPresent(std::vector<DeviceInterface>& present) = 0;
};

// The form in which the device list stores an interface path: ASCII letters upper-cased,
// every other character kept.
std::wstring UpperCasePath(std::wstring_view path);

}  // namespace velora::discovery
