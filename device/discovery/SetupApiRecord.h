// What Windows' device-setup records say of one USB device interface, and how the listing
// reads them: the USB id and serial number from the interface path, the product as the device
// reported it, and the socket from the device's location path. Kept apart from the queries so
// that made-up records can test it. Windows only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/discovery/DeviceDiscovery.h"

namespace velora::discovery {

struct SetupApiRecord {
  std::wstring interfacePath;
  std::optional<std::wstring> description;  // the device description; none when unreadable
  std::wstring manufacturer;                // as the driver's setup information names it
  std::wstring busReportedDescription;      // the product string the device reported
  std::wstring locationPaths;               // a list of NUL-terminated texts
};

// The listing's entry for `record`.
DeviceInterface DescribeInterface(const SetupApiRecord& record);

// The socket a device sits in: the first of its location paths, such as
// "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)"; empty when there is none.
std::string SocketOfLocationPaths(std::wstring_view locationPaths);

// Reads "VID_1209&PID_0001" and the serial number (the instance id after it) from a USB
// interface path such as \\?\USB#VID_1209&PID_0001#A1B2C3#{guid}; fields it cannot read stay
// as they were.
void ReadUsbDetailsFromPath(DeviceInterface& device);

// USB devices of an id that --match names and that no listed bootloader interface stands for
// already (the same id, in the same socket or below it), appended to `listed`: a device whose
// bootloader driver is missing is then seen.
void AddMatchedDevices(const std::vector<DeviceInterface>& usbDevices,
                       const std::vector<UsbId>& match, std::vector<DeviceInterface>& listed);

}  // namespace velora::discovery
