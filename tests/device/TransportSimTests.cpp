// The transport over the simulated bootloader and over the platform driver, end to end.
#include <gtest/gtest.h>

#include <cstring>

#include "device/DeviceTransport.h"
#include "device/DfuDevice.h"
#include "device/backends/DriverInterface.h"
#include "sim/Simulator.h"

namespace velora::device::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs DeviceOpen, DeviceRequest and DeviceClose against the simulator instead of a fake driver.
// Simulated devices are found by their path and outlive the handle, so they are forgotten before
// and after a test. Otherwise flash content, faults or an unplugged state could carry over to the
// next test that uses the same path.
class TransportOnSim : public ::testing::Test {
 protected:
  void SetUp() override {
    velora::sim::ForgetAllDevices();
    m_registered = DeviceRegistryCount();
  }
  void TearDown() override {
    // A test that leaves a handle open fails here, because the count has to return to its starting
    // value.
    EXPECT_EQ(DeviceRegistryCount(), m_registered);
    velora::sim::ForgetAllDevices();
  }
  // Builds the record in field order; the zeros between the arguments are the reserved fields.
  static TransferRequest Request(std::uint32_t direction, std::uint8_t request,
                                 std::uint32_t length, std::uint16_t value = 0,
                                 std::uint16_t index = 0) {
    return TransferRequest{
        URB_FUNCTION_CLASS_INTERFACE, 0, direction, request, 0, value, index, 0, length};
  }
  std::size_t m_registered = 0;
};

// Follows one device from opening through a read and a write to closing, comparing what the caller
// sees with what the simulator logged.
TEST_F(TransportOnSim, OpenReadsTheDescriptorsAndRequestsReachTheDevice) {
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"sim:configs=3,product=0x01020304", &device), DEV_OK);
  EXPECT_EQ(device->ConfigCount(), 3u);
  EXPECT_EQ(device->DeviceDescriptor()[17], 3);
  // Slots count from 0 and configuration values from 1, so slot 2 holds the value 3.
  EXPECT_EQ(device->ConfigSlot(2).at(5), 3);  // bConfigurationValue of the third

  TransferRequest product = Request(TRANSFER_DEVICE_TO_HOST, 2, 20);
  Bytes reply(20);
  ASSERT_EQ(DeviceRequest(device, &product, reply.data()), DEV_OK);
  // The product id arrives little-endian: 0x01020304 puts 0x04 in the first byte and 0x01 in the
  // fourth.
  EXPECT_EQ(reply[0], 0x04);
  EXPECT_EQ(reply[3], 0x01);

  TransferRequest erase = Request(TRANSFER_HOST_TO_DEVICE, 5, 4, 0x0101, 0xF000);
  Bytes count = {0x64, 0, 0, 0};
  ASSERT_EQ(DeviceRequest(device, &erase, count.data()), DEV_OK);
  const std::vector<velora::sim::ControlRecord> log =
      velora::sim::FindDevice(L"sim:configs=3,product=0x01020304")->Log();
  // Just the product and erase requests are logged; the descriptor reads made by DeviceOpen do not
  // appear.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].value, 0x0101);
  EXPECT_EQ(log[1].index, 0xF000);
  EXPECT_EQ(log[1].data, count);
  DeviceClose(device);
  // The device can still be looked up after the close, which lets the test see that its interface
  // was released.
  EXPECT_EQ(velora::sim::FindDevice(L"sim:configs=3,product=0x01020304")->OpenInterfaces(), 0);
}

// A device without configurations still opens; it merely has no slots to read.
TEST_F(TransportOnSim, NoConfigurations) {
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"sim:configs=0", &device), DEV_OK);
  EXPECT_EQ(device->ConfigCount(), 0u);
  DeviceClose(device);
}

// A failed open must leave the handle null and a reason in the last error, whether the path is
// malformed, the device is gone or no such device exists.
TEST_F(TransportOnSim, PathsThatDoNotOpen) {
  struct Case {
    const wchar_t* path;
    std::uint32_t error;
  };
  const Case cases[] = {
      {L"sim:colour=red", velora::sim::SIM_ERROR_INVALID_NAME},
      {L"sim:unplug=0", velora::sim::SIM_ERROR_FILE_NOT_FOUND},
#ifdef _WIN32
      {L"\\\\?\\velora-no-such-device-interface", 0},
#else
      {L"/dev/bus/usb/001/001", 2},  // no platform driver in this build
#endif
  };
  for (const Case& c : cases) {
    CDfuDevice* device = nullptr;
    // Cleared in each round, so the error of the previous path cannot satisfy the check.
    SetDriverLastError(0);
    EXPECT_EQ(DeviceOpen(c.path, &device), DEV_OPEN_FAILED);
    EXPECT_EQ(device, nullptr);
    if (c.error != 0) {
      EXPECT_EQ(DriverLastError(), c.error);
    } else {
      // A 0 in the table means that the exact platform code is left open; some error still has to
      // be set.
      EXPECT_NE(DriverLastError(), 0u);
    }
  }
}

// The simulator refuses this request, and its reason must come through the transport unchanged.
TEST_F(TransportOnSim, StalledRequestFailsWithTheDriversReason) {
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"sim:", &device), DEV_OK);
  TransferRequest unknown = Request(TRANSFER_DEVICE_TO_HOST, 7, 4);
  Bytes reply(4);
  SetDriverLastError(0);
  EXPECT_EQ(DeviceRequest(device, &unknown, reply.data()), DEV_REQUEST_FAILED);
  EXPECT_EQ(DriverLastError(), velora::sim::SIM_ERROR_GEN_FAILURE);
  DeviceClose(device);
}

TEST_F(TransportOnSim, ShortReplyAndOneByteBackBothFail) {
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"sim:", &device), DEV_OK);
  const std::shared_ptr<velora::sim::SimDevice> sim = velora::sim::FindDevice(L"sim:");
  sim->InjectFault({velora::sim::FaultKind::ShortReply, 2, 1});
  // Request 6 sends data to the device, where the only good count is 0. The fault makes a byte
  // come back, which is a failure too.
  sim->InjectFault({velora::sim::FaultKind::ShortReply, 6, 1});
  TransferRequest product = Request(TRANSFER_DEVICE_TO_HOST, 2, 20);
  Bytes reply(20);
  EXPECT_EQ(DeviceRequest(device, &product, reply.data()), DEV_REQUEST_FAILED);
  TransferRequest info = Request(TRANSFER_HOST_TO_DEVICE, 6, 16);
  Bytes section(16, 0);
  EXPECT_EQ(DeviceRequest(device, &info, section.data()), DEV_REQUEST_FAILED);
  // The fault was used up by the first product request, so the same request on the same handle now
  // succeeds.
  EXPECT_EQ(DeviceRequest(device, &product, reply.data()), DEV_OK);
  DeviceClose(device);
}

// With unplug=1 the device serves one request and is gone from the second on. The handle stays
// registered regardless, so the caller still has to close it.
TEST_F(TransportOnSim, UnpluggedDeviceFailsRequestsUntilClosed) {
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"sim:unplug=1", &device), DEV_OK);
  TransferRequest status = Request(TRANSFER_DEVICE_TO_HOST, 1, 1);
  std::uint8_t byte = 0xFF;
  EXPECT_EQ(DeviceRequest(device, &status, &byte), DEV_OK);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(DeviceRequest(device, &status, &byte), DEV_REQUEST_FAILED);
  EXPECT_EQ(DriverLastError(), velora::sim::SIM_ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(DeviceRegistryCount(), m_registered + 1) << "still registered until closed";
  DeviceClose(device);

  CDfuDevice* again = nullptr;
  // The simulated device stays unplugged after the close, so the same path cannot be opened again.
  EXPECT_EQ(DeviceOpen(L"sim:unplug=1", &again), DEV_OPEN_FAILED);
}

// A device is open for one handle at a time, as the driver opens a real one: a second open of
// the same path fails as "in use" until the first handle is closed; the device is the same.
TEST_F(TransportOnSim, SecondOpenOfOnePathIsRefusedAsInUseUntilTheFirstCloses) {
  CDfuDevice* first = nullptr;
  CDfuDevice* second = nullptr;
  ASSERT_EQ(DeviceOpen(L"sim:", &first), DEV_OK);
  SetDriverLastError(0);
  EXPECT_EQ(DeviceOpen(L"sim:", &second), DEV_OPEN_FAILED);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(DriverLastError(), velora::sim::SIM_ERROR_BUSY);
  EXPECT_EQ(DeviceRegistryCount(), m_registered + 1);
  // The refused open must not raise the interface count or disturb the first handle.
  EXPECT_EQ(velora::sim::FindDevice(L"sim:")->OpenInterfaces(), 1);

  // Writes one byte to area 1 at address 0x10: the area is the high byte of the value 0x0100, and
  // the index carries the low 16 address bits.
  TransferRequest write = Request(TRANSFER_HOST_TO_DEVICE, 3, 1, 0x0100, 0x0010);
  std::uint8_t data = 0x3C;
  ASSERT_EQ(DeviceRequest(first, &write, &data), DEV_OK);
  DeviceClose(first);
  ASSERT_EQ(DeviceOpen(L"sim:", &second), DEV_OK);
  TransferRequest status = Request(TRANSFER_DEVICE_TO_HOST, 1, 1);
  std::uint8_t byte = 0xFF;
  EXPECT_EQ(DeviceRequest(second, &status, &byte), DEV_OK);
  EXPECT_EQ(byte, 0);
  // The byte written through the first handle is still there, so the second handle talks to the
  // same device and not to a fresh one.
  EXPECT_EQ(velora::sim::FindDevice(L"sim:")->ReadFlash(1, 0x10, 1), Bytes{0x3C});
  DeviceClose(second);
}

}  // namespace
}  // namespace velora::device::test
