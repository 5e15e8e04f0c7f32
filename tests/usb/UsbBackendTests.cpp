// The libusb back-end through the transport, the engine and discovery, against simulated
// bootloaders on emulated USB devices (umockdev): real libusb, real usbfs requests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "device/DeviceTransport.h"
#include "device/DfuDevice.h"
#include "device/backends/DriverInterface.h"
#include "device/discovery/LibusbDiscovery.h"
#include "device/usb/Libusb.h"
#include "device/usb/UsbPath.h"
#include "sim/Simulator.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"
#include "tests/usb/UsbTestbed.h"

namespace velora::usb::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t REQ_STATUS = 1, REQ_PRODUCT = 2, REQ_WRITE = 3, REQ_ERASE = 5;

// Fills TransferRequest by position, so a field added or moved there shifts the values here.
TransferRequest Request(std::uint32_t direction, std::uint8_t request, std::uint32_t length,
                        std::uint16_t value = 0, std::uint16_t index = 0) {
  return TransferRequest{
      URB_FUNCTION_CLASS_INTERFACE, 0, direction, request, 0, value, index, 0, length};
}

// The process's libusb learns of added devices from their hot-plug events: wait until it has.
bool Listed(const std::string& portChain, bool present) {
  // The trailing `:0` only completes the path for the parser; the comparison below ignores the
  // interface. "1-2" becomes "usb:1-2:0", which gives bus 1 and ports {2}. `portChain` has to be
  // one the parser accepts.
  const std::optional<UsbPath> path = ParseUsbPath(
      std::wstring(L"usb:") + std::wstring(portChain.begin(), portChain.end()) + L":0");
  // Up to 500 looks with 10 ms between them, about five seconds, before it gives up. The list is
  // taken anew each round, because one already made does not show later changes.
  for (int attempt = 0; attempt < 500; ++attempt) {
    bool found = false;
    DeviceList list(SharedContext());
    for (libusb_device* device : list) {
      found =
          found || (libusb_get_bus_number(device) == path->bus && PortChain(device) == path->ports);
    }
    if (found == present) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Each test adds devices, drives them through the program's own device layers and compares what
// the calls returned with what the simulator holds and what crossed the wire.
class UsbBackend : public ::testing::Test {
 protected:
  void SetUp() override { sim::ForgetAllDevices(); }
  // A count above zero means a test left a device open, for example when an ASSERT returned before
  // DeviceClose.
  void TearDown() override { EXPECT_EQ(DeviceRegistryCount(), 0u); }

  // Returns once libusb lists the device, as opening it before the hot-plug event could fail. The
  // ASSERT leaves just this function: the calling test goes on after a failure.
  void Add(const EmulatedDevice& device) {
    testbed.Add(device);
    ASSERT_TRUE(Listed(device.portChain, true)) << device.portChain;
  }
  // The class requests that reached the emulated devices, as the simulator logs them.
  std::vector<sim::ControlRecord> ClassTransfersOnWire() const {
    std::vector<sim::ControlRecord> records;
    for (const WireTransfer& t : testbed.Wire()) {
      // Masking with 0x7F drops the direction bit, so 0x21 (class request to an interface, host to
      // device) and 0xA1 (device to host) both pass. Standard requests such as descriptor reads,
      // 0x80, become 0x00 and are skipped.
      if ((t.requestType & 0x7F) != 0x21) continue;
      records.push_back({(t.requestType & 0x80) != 0, t.request, t.value, t.index, t.length, {}});
    }
    return records;
  }

  UsbTestbed testbed;
};

TEST_F(UsbBackend, OpenReadsTheDescriptorsByStandardRequests) {
  Add({.portChain = "1-2", .simPath = L"sim:serial=D1"});
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"usb:1-2:0", &device), DEV_OK);
  const Bytes emulated = testbed.Descriptors("1-2");
  const auto descriptor = device->DeviceDescriptor();
  EXPECT_EQ(Bytes(descriptor.begin(), descriptor.end()),
            Bytes(emulated.begin(), emulated.begin() + 18));
  ASSERT_EQ(device->ConfigCount(), 1u);
  const Bytes slot = device->ConfigSlot(0);
  const std::size_t configBytes = emulated.size() - 18;
  EXPECT_EQ(Bytes(slot.begin(), slot.begin() + configBytes),
            Bytes(emulated.begin() + 18, emulated.end()));
  // A slot is 512 bytes whatever the configuration's real length; what the device did not fill
  // must read as zero.
  EXPECT_EQ(Bytes(slot.begin() + configBytes, slot.end()), Bytes(512 - configBytes, 0));
  DeviceClose(device);

  const std::vector<WireTransfer> wire = testbed.Wire();
  // The configuration is asked for once at full slot size, without reading its header first to
  // learn the length.
  ASSERT_EQ(wire.size(), 2u);
  EXPECT_EQ(wire[0].requestType, 0x80);
  // wValue holds the descriptor type in its high byte and the index in its low byte: 0x0100 is
  // type 1, index 0, and 0x0200 below is type 2, index 0.
  EXPECT_EQ(wire[0].value, 0x0100);  // device descriptor
  EXPECT_EQ(wire[0].length, 18);
  EXPECT_EQ(wire[1].value, 0x0200);  // configuration 0, up to 512 bytes
  EXPECT_EQ(wire[1].length, 512);
}

TEST_F(UsbBackend, AFullRunWritesTheFlashAndTheWireMatchesTheSimulatorsLog) {
  const std::wstring simPath = L"sim:serial=RUN,block1=1";
  Add({.portChain = "1-2", .simPath = simPath});
  const Bytes boot = velora::test::PatternBytes(5000, 1);
  const Bytes app = velora::test::PatternBytes(700, 2);
  const velora::test::ScratchFolder scratch("velora-usb");
  const std::filesystem::path package = scratch / "package.bin";
  ASSERT_NO_THROW(velora::test::WriteBytes(
      package,
      velora::test::BuildPackage(0xAABB0011, {{0x1000, 1, boot, {}}, {0x20000, 2, app, {}}})));

  velora::test::EventRecorder recorder;
  ASSERT_TRUE(velora::test::RunOnThisThread(L"usb:1-2:0", package, recorder));
  ASSERT_FALSE(recorder.Events().empty());
  EXPECT_EQ(recorder.Events().back().type, UPGRADE_MSG_OK);

  const std::shared_ptr<sim::SimDevice> sim = sim::FindDevice(simPath);
  EXPECT_EQ(sim->ReadFlash(1, 0x1000, 5000), boot);
  EXPECT_EQ(sim->ReadFlash(2, 0x20000, 700), app);

  // Every class request the simulator served came over the wire, in order, with the same
  // setup fields; the writes in 1 KiB blocks.
  const std::vector<sim::ControlRecord> log = sim->Log();
  const std::vector<sim::ControlRecord> wire = ClassTransfersOnWire();
  ASSERT_EQ(wire.size(), log.size());
  int writes = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(wire[i].deviceToHost, log[i].deviceToHost) << i;
    EXPECT_EQ(wire[i].request, log[i].request) << i;
    EXPECT_EQ(wire[i].value, log[i].value) << i;
    EXPECT_EQ(wire[i].index, log[i].index) << i;
    EXPECT_EQ(wire[i].length, log[i].length) << i;
    if (log[i].request == REQ_WRITE) {
      ++writes;
      EXPECT_LE(log[i].length, 1024u);
    }
  }
  // 5000 bytes in blocks of 1024 take five writes (4 x 1024 = 4096, then 904 left), and the 700
  // bytes fit in one.
  EXPECT_EQ(writes, 5 + 1);
}

struct FaultCase {
  const char* name;
  sim::FaultKind kind;  // ignored for a time-out
  bool timeout;
  std::uint8_t request;
  std::uint32_t error;  // DriverLastError after the failed request
};

class UsbFaults : public UsbBackend, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UsbFaults, EachFailureHasItsOwnErrorValue) {
  const FaultCase& c = GetParam();
  const std::wstring simPath = L"sim:serial=FAULT";
  Add({.portChain = "1-2", .simPath = simPath});
  ::setenv("VELORA_USB_TIMEOUT_MS", "300", 1);  // read when the device opens
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"usb:1-2:0", &device), DEV_OK);
  ::unsetenv("VELORA_USB_TIMEOUT_MS");

  // A time-out needs a device that stays silent, so the testbed holds the transfer back; the
  // simulator makes the other failures itself. This comes after the open, whose descriptor reads
  // would otherwise be held too.
  if (c.timeout) {
    testbed.HoldTransfers("1-2", true);
  } else {
    sim::FindDevice(simPath)->InjectFault({c.kind, c.request, 1});
  }
  Bytes reply(20);
  TransferRequest product = Request(TRANSFER_DEVICE_TO_HOST, REQ_PRODUCT, 20);
  // Cleared first, so the value checked below comes from this request. The short reply relies on
  // it: it expects 0, though the request as a whole fails.
  SetDriverLastError(0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(DeviceRequest(device, &product, reply.data()), DEV_REQUEST_FAILED) << c.name;
  EXPECT_EQ(DriverLastError(), c.error) << c.name;
  if (c.timeout) {
    // The lower bound shows that the request really waited for the 300 ms set above; 50 ms are
    // left for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    testbed.HoldTransfers("1-2", false);
  }
  DeviceClose(device);
}

INSTANTIATE_TEST_SUITE_P(
    Usb, UsbFaults,
    ::testing::Values(FaultCase{"stall", sim::FaultKind::RefuseTransfer, false, REQ_PRODUCT,
                                DRIVER_ERROR_GEN_FAILURE},
                      // A short reply is no driver error: the byte count tells the transport.
                      FaultCase{"short", sim::FaultKind::ShortReply, false, REQ_PRODUCT, 0},
                      FaultCase{"removed", sim::FaultKind::Unplug, false, REQ_PRODUCT,
                                DRIVER_ERROR_DEVICE_NOT_CONNECTED},
                      FaultCase{"timeout", sim::FaultKind::RefuseTransfer, true, REQ_PRODUCT,
                                DRIVER_ERROR_TIMEOUT}),
    [](const auto& test) { return std::string(test.param.name); });

// The device drops off the bus part-way. Either error is right, since it depends on whether an
// erase or a write is under way when that happens.
TEST_F(UsbBackend, ADeviceRemovedMidRunEndsTheRunWithAnEraseOrWriteError) {
  const std::wstring simPath = L"sim:serial=GONE,unplug=12";
  Add({.portChain = "1-2", .simPath = simPath});
  const velora::test::ScratchFolder scratch("velora-usb");
  const std::filesystem::path package = scratch / "package.bin";
  ASSERT_NO_THROW(velora::test::WriteBytes(
      package,
      velora::test::BuildPackage(0xAABB0011, {{0, 1, velora::test::PatternBytes(20000, 3), {}}})));
  velora::test::EventRecorder recorder;
  ASSERT_TRUE(velora::test::RunOnThisThread(L"usb:1-2:0", package, recorder));
  const UpgradeMsgType last = recorder.Events().back().type;
  EXPECT_TRUE(last == UPGRADE_MSG_ERASE_ERROR || last == UPGRADE_MSG_WRITE_ERROR) << last;
  EXPECT_EQ(velora::test::CheckEventRules(recorder.Events()), "");
}

// For an interface request usbfs takes the low byte of wIndex as the interface number and refuses
// one the device lacks. The back-end has to catch this itself and report its own error, with
// nothing sent.
TEST_F(UsbBackend, ARequestUsbfsWouldRefuseNeverReachesTheWire) {
  Add({.portChain = "1-2",
       .interfaces = {{0, 0xFE, 0x01}, {1, 0xFF, 0}},
       .simPath = L"sim:serial=IDX"});
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"usb:1-2:0", &device), DEV_OK);
  testbed.ClearWire();
  Bytes count = {0, 0x10, 0, 0};
  struct Case {
    std::uint16_t index;
    bool sent;
  };
  // Only the low byte counts: 0x0010 names interface 16 and 0x1234 interface 52, which the device
  // lacks. 0x0000 and 0x0100 both name interface 0, and 0x0001 names interface 1, accepted though
  // the device was opened through interface 0.
  for (const Case& c : {Case{0x0010, false}, Case{0x1234, false}, Case{0x0000, true},
                        Case{0x0100, true}, Case{0x0001, true}}) {
    testbed.ClearWire();
    TransferRequest erase = Request(TRANSFER_HOST_TO_DEVICE, REQ_ERASE, 4, 0x0100, c.index);
    SetDriverLastError(0);
    const DeviceStatus status = DeviceRequest(device, &erase, count.data());
    EXPECT_EQ(status == DEV_OK, c.sent) << c.index;
    EXPECT_EQ(ClassTransfersOnWire().size(), c.sent ? 1u : 0u) << c.index;
    if (!c.sent) {
      EXPECT_EQ(DriverLastError(), DRIVER_ERROR_INDEX_NOT_INTERFACE) << c.index;
    }
  }
  DeviceClose(device);
}

TEST_F(UsbBackend, PathsThatNameNoPresentInterfaceOrAreMalformedDoNotOpen) {
  Add({.portChain = "1-2", .simPath = L"sim:serial=P"});
  struct Case {
    const wchar_t* path;
    std::uint32_t error;
  };
  // The first three are well formed but name a port, an interface and a bus that are not there.
  // The last three are malformed: no interface, one part too many, and bus 0. The two groups must
  // give different errors.
  for (const Case& c : {Case{L"usb:1-7:0", DRIVER_ERROR_FILE_NOT_FOUND},
                        Case{L"usb:1-2:3", DRIVER_ERROR_FILE_NOT_FOUND},
                        Case{L"usb:2-2:0", DRIVER_ERROR_FILE_NOT_FOUND},
                        Case{L"usb:1-2", DRIVER_ERROR_INVALID_PARAMETER},
                        Case{L"usb:1-2:0:0", DRIVER_ERROR_INVALID_PARAMETER},
                        Case{L"usb:0-2:0", DRIVER_ERROR_INVALID_PARAMETER}}) {
    CDfuDevice* device = nullptr;
    SetDriverLastError(0);
    EXPECT_EQ(DeviceOpen(c.path, &device), DEV_OPEN_FAILED) << c.path;
    EXPECT_EQ(DriverLastError(), c.error) << c.path;
  }
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"USB:1-2:0", &device), DEV_OK);  // the prefix in any case
  DeviceClose(device);
}

TEST_F(UsbBackend, ADeviceBehindAHubIsNamedByItsWholePortChain) {
  // The hub goes in first, because 1-1.3 is port 3 of the hub at 1-1. Class 9 is USB's hub class.
  Add({.portChain = "1-1", .deviceClass = 9, .interfaces = {{0, 9, 0}}, .simPath = L""});
  Add({.portChain = "1-1.3", .serial = "HUBBED", .simPath = L"sim:serial=HUBBED"});
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"usb:1-1.3:0", &device), DEV_OK);
  Bytes status(1);
  TransferRequest request = Request(TRANSFER_DEVICE_TO_HOST, REQ_STATUS, 1);
  EXPECT_EQ(DeviceRequest(device, &request, status.data()), DEV_OK);
  DeviceClose(device);

  const std::unique_ptr<discovery::LibusbDiscovery> discovery = discovery::LibusbDiscovery::Open();
  std::vector<discovery::DeviceInterface> present;
  ASSERT_TRUE(discovery->ListPresent(present));
  ASSERT_EQ(present.size(), 1u);  // the hub is no bootloader
  EXPECT_EQ(present[0].path, L"usb:1-1.3:0");
  EXPECT_EQ(present[0].portChain, "1-1.3");
  EXPECT_EQ(present[0].bus, 1);
  EXPECT_EQ(present[0].serial, L"HUBBED");
}

TEST_F(UsbBackend, DiscoveryListsBootloaderInterfacesAndMatchedIds) {
  Add({.portChain = "1-2", .serial = "A", .simPath = L"sim:serial=A"});
  // Interface 0 is vendor specific (0xFF) and only interface 2 has the DFU class pair 0xFE/0x01,
  // so the path must end in `:2`.
  Add({.portChain = "1-3",
       .vid = 0x1234,
       .pid = 0xABCD,
       .interfaces = {{0, 0xFF, 0}, {2, 0xFE, 0x01}},
       .manufacturer = "Maker",
       .product = "Two",
       .serial = "",
       .simPath = L"sim:serial=B"});
  Add({.portChain = "1-4",
       .vid = 0x5555,
       .pid = 0x0001,
       .interfaces = {{0, 0xFF, 0}},
       .simPath = L"sim:serial=C"});

  const std::unique_ptr<discovery::LibusbDiscovery> discovery = discovery::LibusbDiscovery::Open();
  std::vector<discovery::DeviceInterface> present;
  ASSERT_TRUE(discovery->ListPresent(present));
  std::sort(present.begin(), present.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  ASSERT_EQ(present.size(), 2u);
  EXPECT_EQ(present[0].path, L"usb:1-2:0");
  EXPECT_EQ(present[0].id, (discovery::UsbId{0x1209, 0x0001}));
  EXPECT_EQ(present[0].manufacturer, L"Velora");
  EXPECT_EQ(present[0].product, L"Velora bootloader");
  EXPECT_EQ(present[0].description, L"Velora bootloader");
  EXPECT_EQ(present[0].serial, L"A");
  EXPECT_EQ(present[0].interfaceNumber, 0);
  EXPECT_EQ(present[1].path, L"usb:1-3:2");
  EXPECT_EQ(present[1].interfaceNumber, 2);
  EXPECT_EQ(present[1].manufacturer, L"Maker");
  EXPECT_TRUE(present[1].serial.empty());  // none to read

  // Filter ids add to the class match and do not replace it: the two devices from before remain
  // and 1-4 makes three. The vector still holds the earlier entries, so a count of 3 also shows
  // that ListPresent starts it afresh.
  discovery->SetFilter({{{0x5555, 0x0001}}});
  ASSERT_TRUE(discovery->ListPresent(present));
  EXPECT_EQ(present.size(), 3u);
  EXPECT_TRUE(std::any_of(present.begin(), present.end(),
                          [](const auto& d) { return d.path == L"usb:1-4:0"; }));
}

// One board, one entry, with its texts as the device gave them (not only their ASCII).
TEST_F(UsbBackend, ABoardIsListedOnceWithItsOwnTexts) {
  // Two DFU interfaces on one device must give one entry, under the lower number. The texts are
  // UTF-8: C3 BC is U+00FC, E2 80 94 is U+2014, C3 84 is U+00C4. The serial is split into two
  // literals because a hex escape also takes the hex digits after it, so the 1 would join \x84.
  Add({.portChain = "1-2",
       .interfaces = {{0, 0xFE, 0x01}, {1, 0xFE, 0x01}},
       .manufacturer = "Gr\xC3\xBCn AG",
       .product = "Boot\xE2\x80\x94loader",
       .serial = "SN\xC3\x84"
                 "1",
       .simPath = L"sim:serial=TWO"});
  const std::unique_ptr<discovery::LibusbDiscovery> discovery = discovery::LibusbDiscovery::Open();
  std::vector<discovery::DeviceInterface> present;
  ASSERT_TRUE(discovery->ListPresent(present));
  ASSERT_EQ(present.size(), 1u);
  EXPECT_EQ(present[0].path, L"usb:1-2:0");
  EXPECT_EQ(present[0].manufacturer, L"Gr\u00FCn AG");
  EXPECT_EQ(present[0].product, L"Boot\u2014loader");
  EXPECT_EQ(present[0].serial,
            L"SN\u00C4"
            L"1");
}

TEST_F(UsbBackend, HotPlugWakesAWaitAndWakeEndsOne) {
  const std::unique_ptr<discovery::LibusbDiscovery> discovery = discovery::LibusbDiscovery::Open();
  ASSERT_TRUE(discovery);
  // The delay lets the wait below begin before the device appears. The 20 s there are only an
  // upper limit.
  std::thread plug([this] {
    std::this_thread::sleep_for(100ms);
    testbed.Add({.portChain = "1-5", .simPath = L"sim:serial=HP"});
  });
  EXPECT_EQ(discovery->WaitForChange(20s), discovery::WaitResult::Changed);
  plug.join();

  std::thread waker([&] {
    std::this_thread::sleep_for(100ms);
    discovery->Wake();
  });
  // One added device can cause several change events, so Changed results are passed over until the
  // wake shows. A wake that falls between two waits must still end the next one.
  discovery::WaitResult result = discovery->WaitForChange(20s);
  while (result == discovery::WaitResult::Changed)
    result = discovery->WaitForChange(20s);  // late events
  EXPECT_EQ(result, discovery::WaitResult::Woken);
  waker.join();
}

}  // namespace
}  // namespace velora::usb::test
