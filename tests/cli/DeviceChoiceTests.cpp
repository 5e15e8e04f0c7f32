// Choosing the devices to work on: never a guess.
#include <gtest/gtest.h>

#include "cli/devices/DeviceChoice.h"

namespace velora::cli {
namespace {

using discovery::DeviceInterface;
using Kind = DeviceChoice::Kind;

// Devices made here share one USB id, so a choice between them can rest only on path or serial.
DeviceInterface Present(const wchar_t* path, const wchar_t* serial) {
  DeviceInterface device;
  device.path = path;
  device.serial = serial;
  device.id = {0x1209, 0x0001};
  return device;
}

// Keeps the order of the choice, so comparing the result checks the order as well as the members.
std::vector<std::string> Paths(const DeviceChoice& choice) {
  std::vector<std::string> paths;
  for (const DeviceIdentity& d : choice.devices) paths.push_back(d.path);
  return paths;
}

// Each row gives a request, the devices present and the expected answer. An ambiguous choice still
// carries the candidates, while None carries no device, even when others are present.
TEST(cliDeviceChoice, ChoosesOnlyWhatIsUnambiguous) {
  const std::vector<DeviceInterface> none;
  const std::vector<DeviceInterface> one = {Present(L"SIM:SERIAL=A", L"A")};
  const std::vector<DeviceInterface> two = {Present(L"SIM:SERIAL=A", L"A"),
                                            Present(L"SIM:SERIAL=B", L"B")};
  struct Case {
    const char* name;
    // Its braces hold, in order, the paths given with --device, the serial and the --all flag.
    ChoiceRequest request;
    // A reference to one of the lists above, which must therefore outlive the cases.
    const std::vector<DeviceInterface>& present;
    Kind kind;
    std::vector<std::string> paths;
  };
  // In the last row the three paths differ only in case, so they name one device, and the first
  // spelling is the one kept.
  const std::vector<Case> cases = {
      {"nothing present", {}, none, Kind::None, {}},
      {"the one present", {}, one, Kind::Chosen, {"SIM:SERIAL=A"}},
      {"two present, none named", {}, two, Kind::Ambiguous, {"SIM:SERIAL=A", "SIM:SERIAL=B"}},
      {"two present, --all", {{}, "", true}, two, Kind::Chosen, {"SIM:SERIAL=A", "SIM:SERIAL=B"}},
      {"--all with none present", {{}, "", true}, none, Kind::None, {}},
      {"--serial picks one of two", {{}, "B", false}, two, Kind::Chosen, {"SIM:SERIAL=B"}},
      {"--serial of no present device", {{}, "C", false}, two, Kind::None, {}},
      {"--device is used as given, present or not",
       {{"sim:serial=Z"}, "", false},
       two,
       Kind::Chosen,
       {"sim:serial=Z"}},
      {"--device twice",
       {{"sim:serial=A", "sim:serial=B"}, "", false},
       two,
       Kind::Chosen,
       {"sim:serial=A", "sim:serial=B"}},
      {"the same device twice is one",
       {{"sim:serial=A", "SIM:SERIAL=A", "sim:serial=A"}, "", false},
       two,
       Kind::Chosen,
       {"sim:serial=A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceChoice choice = ChooseDevices(c.request, c.present);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(Paths(choice), c.paths);
  }
}

// The path matches the present device although its case differs. The choice keeps the user's
// spelling and takes serial and USB id from discovery.
TEST(cliDeviceChoice, NamedDeviceTakesWhatDiscoveryKnowsOfIt) {
  const DeviceChoice choice =
      ChooseDevices({{"sim:serial=a"}, "", false}, {Present(L"SIM:SERIAL=A", L"A")});
  // Stops the test here if the list has another size, since the lines below index its first entry.
  ASSERT_EQ(choice.devices.size(), 1u);
  EXPECT_EQ(choice.devices[0].path, "sim:serial=a") << "the path as the user wrote it";
  EXPECT_EQ(choice.devices[0].serial, "A");
  EXPECT_EQ(UsbIdText(choice.devices[0]), "1209:0001");
}

// Where a path names the device, not the socket (Windows), the socket's name chooses the
// device in it, and the run opens the device's own path.
TEST(cliDeviceChoice, SocketNameStandsForTheDeviceInIt) {
  DeviceInterface device = Present(L"\\\\?\\usb#vid_1209&pid_0001#0042a7#{guid}", L"0042a7");
  device.socket = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)";
  // Listed before the wanted device in the call below, so that simply taking the first one present
  // would fail.
  const DeviceInterface other = Present(L"SIM:SERIAL=B", L"B");
  // The second spelling is the same name in lower case: a socket name matches whatever its case.
  for (const char* named : {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)",
                            "pciroot(0)#pci(1400)#usbroot(0)#usb(2)#usb(1)"}) {
    SCOPED_TRACE(named);
    const DeviceChoice choice = ChooseDevices({{named}, "", false}, {other, device});
    ASSERT_EQ(choice.devices.size(), 1u);
    EXPECT_EQ(choice.devices[0].path, "\\\\?\\usb#vid_1209&pid_0001#0042a7#{guid}");
    EXPECT_EQ(choice.devices[0].serial, "0042a7");
  }
  // This name is the beginning of the device's socket name, without the last "#USB(1)". Only the
  // whole name may match, so it is kept as a path like another unknown --device value, and the
  // device behind the hub is not chosen.
  const DeviceChoice parent =
      ChooseDevices({{"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"}, "", false}, {device});
  ASSERT_EQ(parent.devices.size(), 1u);
  EXPECT_EQ(parent.devices[0].path, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)")
      << "a hub's socket is not the device's";
}

// Windows gives serials in the case of the path they are read from.
TEST(cliDeviceChoice, SerialCaseMattersExceptOnWindows) {
  // The two serials differ only in the case of one letter, "A7" against "a7", so the outcome
  // depends on the platform's rule alone.
  const DeviceChoice choice = ChooseDevices({{}, "0042A7", false}, {Present(L"dev", L"0042a7")});
#if defined(_WIN32)
  EXPECT_EQ(choice.kind, Kind::Chosen);
#else
  EXPECT_EQ(choice.kind, Kind::None);
#endif
}

// Either half may carry 0x or 0X and may be shorter than four digits: "ffff:0" gives 0xFFFF and 0.
// Refused are a half of five digits, an empty or absent half, a character that is not a hex digit,
// a third part and a sign.
TEST(cliDeviceChoice, UsbIdsAreHexPairs) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only in rows that expect success; the zeros in the others are fillers.
    std::uint16_t vid, pid;
  };
  const Case cases[] = {
      {"1209:0001", true, 0x1209, 0x0001},
      {"0x1d50:0X6089", true, 0x1D50, 0x6089},
      {"ffff:0", true, 0xFFFF, 0},
      {"12345:1", false, 0, 0},
      {"1209", false, 0, 0},
      {":1", false, 0, 0},
      {"1209:", false, 0, 0},
      {"12g9:1", false, 0, 0},
      {"1209:1:2", false, 0, 0},
      {"-1:1", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto id = ParseUsbId(c.text);
    EXPECT_EQ(id.has_value(), c.ok) << c.text;
    // EXPECT_EQ above does not end the test, so a failed parse must be kept from being
    // dereferenced here.
    if (id && c.ok) {
      EXPECT_EQ(id->vid, c.vid) << c.text;
      EXPECT_EQ(id->pid, c.pid) << c.text;
    }
  }
}

}  // namespace
}  // namespace velora::cli
