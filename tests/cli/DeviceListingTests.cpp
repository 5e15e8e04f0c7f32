// How `list` shows devices: a socket column only where paths do not name sockets, and paths
// shown so that they can be given back to --device.
#include <gtest/gtest.h>

#include "cli/devices/DeviceListing.h"

namespace velora::cli {
namespace {

using discovery::DeviceInterface;

DeviceInterface Device(const wchar_t* path, const char* socket) {
  DeviceInterface device;
  device.path = path;
  device.id = {0x1209, 0x0001};
  device.serial = L"0042a7";
  device.socket = socket;
  return device;
}

TEST(cliDeviceListing, SocketColumnOnlyWhenADeviceHasASocketName) {
  EXPECT_EQ(DeviceTable({Device(L"usb:1-4.2:0", "")}, true),
            "PATH         ID         MANUFACTURER  PRODUCT  SERIAL\n"
            "usb:1-4.2:0  1209:0001                         0042a7\n");
  EXPECT_EQ(
      DeviceTable({Device(L"\\\\?\\usb#vid_1209&pid_0001#0042a7#{g}", "PCIROOT(0)#USB(2)")}, true),
      "PATH                                  ID         MANUFACTURER  PRODUCT  SERIAL  SOCKET\n"
      "\\\\?\\usb#vid_1209&pid_0001#0042a7#{g}  1209:0001                         0042a7  "
      "PCIROOT(0)#USB(2)\n");
}

TEST(cliDeviceListing, JsonNamesTheSocketOrNull) {
  const Json withSocket = DeviceToJson(Device(L"\\\\?\\usb#x", "PCIROOT(0)#USB(2)"));
  EXPECT_EQ(withSocket["path"], "\\\\?\\usb#x");
  EXPECT_EQ(withSocket["socket"], "PCIROOT(0)#USB(2)");
  EXPECT_TRUE(DeviceToJson(Device(L"usb:1-2:0", ""))["socket"].is_null());
}

}  // namespace
}  // namespace velora::cli
