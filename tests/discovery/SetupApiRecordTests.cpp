// How the listing reads a device's setup records: made-up records, as the platform would hand
// them over for USB devices (no USB device exists under Wine).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/discovery/SetupApiRecord.h"

namespace velora::discovery {
namespace {

using namespace std::string_literals;

// The USB markers are matched in either letter case. An instance part with ampersands, as in the
// MI_00 row, gives no serial. A path without a USB id, or with a bad digit as in 12G9, leaves both
// ids 0 and the serial empty, even though PID_0001 alone would be readable.
TEST(SetupApiRecord, InterfacePathsGiveTheUsbIdAndSerial) {
  struct Case {
    const wchar_t* path;
    std::uint16_t vid, pid;
    const wchar_t* serial;
  };
  const Case cases[] = {
      {L"\\\\?\\usb#vid_1209&pid_0001#A1B2C3#{3fe809ab-fb91-4cb5-a643-69670d52366e}", 0x1209,
       0x0001, L"A1B2C3"},
      {L"\\\\?\\USB#VID_1D50&PID_6089&MI_00#6&1a2b3c4d&0&0000#{3fe809ab-fb91-4cb5-a643-"
       L"69670d52366e}",
       0x1D50, 0x6089, L""},
      {L"\\\\?\\ROOT#DFU#0000#{3fe809ab-fb91-4cb5-a643-69670d52366e}", 0, 0, L""},
      {L"\\\\?\\USB#VID_12G9&PID_0001#X#{guid}", 0, 0, L""},
  };
  for (const Case& c : cases) {
    DeviceInterface device;
    device.path = c.path;
    ReadUsbDetailsFromPath(device);
    EXPECT_EQ(device.id.vid, c.vid);
    EXPECT_EQ(device.id.pid, c.pid);
    EXPECT_EQ(device.serial, c.serial);
  }
}

// Ids and serial are taken from the interface path, the product from the bus-reported text and the
// socket from the first location path.
TEST(SetupApiRecord, TheListingShowsProductAndSocketOfTheRecord) {
  SetupApiRecord record;
  record.interfacePath =
      L"\\\\?\\usb#vid_1209&pid_0001#0042a7#{3fe809ab-fb91-4cb5-a643-69670d52366e}";
  record.description = L"DFU bootloader";
  record.manufacturer = L"Example Labs";
  record.busReportedDescription = L"Board rev B";
  // The s suffix keeps the embedded NULs that separate the list entries; a plain literal would end
  // at the first one.
  record.locationPaths = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)\0ACPI(_SB_)#USB(2)\0"s;
  const DeviceInterface device = DescribeInterface(record);
  EXPECT_EQ(device.path, record.interfacePath);
  EXPECT_EQ(device.description, record.description);
  EXPECT_EQ(device.manufacturer, L"Example Labs");
  EXPECT_EQ(device.product, L"Board rev B");
  EXPECT_EQ(device.socket, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)");
  EXPECT_EQ(device.id, (UsbId{0x1209, 0x0001}));
  EXPECT_EQ(device.serial, L"0042a7");
}

TEST(SetupApiRecord, SocketIsTheFirstLocationPathWhenItIsPlainText) {
  EXPECT_EQ(SocketOfLocationPaths(L"PCIROOT(0)#USBROOT(0)#USB(3)\0second\0"s),
            "PCIROOT(0)#USBROOT(0)#USB(3)");
  EXPECT_EQ(SocketOfLocationPaths(L""), "");
  // A character outside ASCII makes the whole socket empty instead of leaving a partial text that
  // could match another device.
  EXPECT_EQ(SocketOfLocationPaths(L"USB(\u00E9)"), "");
}

// A USB device is added when its id is in the wanted list and no listed bootloader stands for it.
// A bootloader stands for it if it has the same socket, a socket below it, or the same serial
// regardless of letter case.
TEST(SetupApiRecord, MatchAddsUsbDevicesThatNoBootloaderStandsFor) {
  auto entry = [](const wchar_t* path, UsbId id, const char* socket, const wchar_t* serial) {
    DeviceInterface device;
    device.path = path;
    device.id = id;
    device.socket = socket;
    device.serial = serial;
    return device;
  };
  const UsbId boot{0x1209, 0x0001};
  const UsbId other{0x1234, 0x5678};
  const std::vector<DeviceInterface> bootloaders = {
      entry(L"dfu-composite", boot, "PCIROOT(0)#USB(1)#USBMI(0)", L""),
      entry(L"dfu-plain", boot, "PCIROOT(0)#USB(2)", L"S2"),
      entry(L"dfu-nosocket", boot, "", L"S3"),
  };
  const std::vector<DeviceInterface> usbDevices = {
      entry(L"usb-composite", boot, "PCIROOT(0)#USB(1)", L""),      // its interface is listed
      entry(L"usb-plain", boot, "PCIROOT(0)#USB(2)", L"S2"),        // the same device
      entry(L"usb-nosocket", boot, "", L"s3"),                      // the same serial
      entry(L"usb-neighbour", boot, "PCIROOT(0)#USB(10)", L"S10"),  // USB(1) is no parent of it
      entry(L"usb-other", other, "PCIROOT(0)#USB(4)", L""),
      entry(L"usb-unmatched", UsbId{0x1111, 0x2222}, "PCIROOT(0)#USB(5)", L""),
  };
  std::vector<DeviceInterface> listed = bootloaders;
  // The first three are covered by a child socket, an equal socket and serial s3 against S3.
  // USB(10) must not be taken for something under USB(1), so the comparison has to respect whole
  // path elements. The last entry's id is not wanted.
  AddMatchedDevices(usbDevices, {boot, other}, listed);
  std::vector<std::wstring> paths;
  for (const DeviceInterface& device : listed) paths.push_back(device.path);
  EXPECT_EQ(paths, (std::vector<std::wstring>{L"dfu-composite", L"dfu-plain", L"dfu-nosocket",
                                              L"usb-neighbour", L"usb-other"}));

  listed = bootloaders;
  // An empty id list matches nothing, as opposed to matching everything.
  AddMatchedDevices(usbDevices, {}, listed);
  EXPECT_EQ(listed.size(), bootloaders.size());
}

}  // namespace
}  // namespace velora::discovery
