// The registry: handles are found by identity; stale, foreign and null handles are refused.
#include <gtest/gtest.h>

#include "FakeDriver.h"
#include "device/DfuDevicesManager.h"

namespace velora::device::test {
namespace {

using TransportRegistry = FakeDriverTest;

// A handle counts only if its address is in the registry. neverOpened is a properly constructed
// object that DeviceOpen did not hand out, and foreign is zeroed storage in which no object was
// built. The refusal therefore has to come from comparing pointers, before any member is read.
TEST_F(TransportRegistry, UnregisteredHandlesReachNoDriver) {
  CDfuDevice* open = OpenFake();
  CDfuDevice neverOpened(L"fake:never");
  alignas(CDfuDevice) unsigned char foreign[sizeof(CDfuDevice)] = {};  // never looked into
  TransferRequest request = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
  std::uint8_t status = 0;
  // Taken after OpenFake, so the driver calls made by the opening itself are already in the number
  // compared below.
  const std::size_t before = m_driver.Calls().size();

  EXPECT_EQ(DeviceRequest(nullptr, &request, &status), DEV_BAD_PARAMETER);
  EXPECT_EQ(DeviceRequest(&neverOpened, &request, &status), DEV_BAD_PARAMETER);
  EXPECT_EQ(DeviceRequest(reinterpret_cast<CDfuDevice*>(foreign), &request, &status),
            DEV_BAD_PARAMETER);
  // Closing an unknown pointer reports success, while a request with the same pointer is a bad
  // parameter.
  EXPECT_EQ(DeviceClose(reinterpret_cast<CDfuDevice*>(foreign)), DEV_OK);
  EXPECT_EQ(m_driver.Calls().size(), before);
  EXPECT_EQ(DeviceRegistryCount(), m_registered + 1);
  DeviceClose(open);
}

TEST_F(TransportRegistry, CloseTwiceOrNullIsHarmless) {
  CDfuDevice* device = OpenFake();
  EXPECT_EQ(DeviceClose(nullptr), DEV_OK);
  EXPECT_EQ(DeviceRegistryCount(), m_registered + 1);
  EXPECT_EQ(DeviceClose(device), DEV_OK);
  EXPECT_EQ(DeviceRegistryCount(), m_registered);
  EXPECT_EQ(m_driver.Closed(), 1);
  EXPECT_EQ(DeviceClose(device), DEV_OK);
  EXPECT_EQ(m_driver.Closed(), 1) << "only the first close has an effect";

  TransferRequest request = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
  std::uint8_t status = 0;
  EXPECT_EQ(DeviceRequest(device, &request, &status), DEV_BAD_PARAMETER) << "stale handle";
}

// Closes the middle one of three, so an entry on either side of the gap must still be found.
TEST_F(TransportRegistry, ClosingOneLeavesTheOthersInOrder) {
  CDfuDevice* a = OpenFake(L"fake:a");
  CDfuDevice* b = OpenFake(L"fake:b");
  CDfuDevice* c = OpenFake(L"fake:c");
  EXPECT_EQ(DeviceRegistryCount(), m_registered + 3);
  DeviceClose(b);
  TransferRequest request = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
  std::uint8_t status = 0;
  EXPECT_EQ(DeviceRequest(a, &request, &status), DEV_OK);
  EXPECT_EQ(DeviceRequest(c, &request, &status), DEV_OK);
  EXPECT_EQ(DeviceRequest(b, &request, &status), DEV_BAD_PARAMETER);
  // The refused request for b leaves no record, so the calls to a and c are the only two and stand
  // in the order they were issued.
  const std::vector<DriverCall> calls = m_driver.CallsWithCode(IOCTL_CONTROL_REQUEST);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].path, L"fake:a");
  EXPECT_EQ(calls[1].path, L"fake:c");
  DeviceClose(a);
  DeviceClose(c);
}

TEST_F(TransportRegistry, DestructorDeletesAndClosesWhatItStillHolds) {
  {
    // The registry lives in its own block so that its destructor has run before the opened and
    // closed counts are compared. Neither device is closed by hand.
    CDfuDevicesManager registry;
    CDfuDevice* first = nullptr;
    CDfuDevice* second = nullptr;
    ASSERT_EQ(registry.Open(L"fake:one", &first), DEV_OK);
    ASSERT_EQ(registry.Open(L"fake:two", &second), DEV_OK);
    EXPECT_EQ(registry.Count(), 2u);
    EXPECT_EQ(DeviceRegistryCount(), m_registered) << "a separate registry";
    TransferRequest request = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
    std::uint8_t status = 0;
    EXPECT_EQ(DeviceRequest(first, &request, &status), DEV_BAD_PARAMETER)
        << "not in the process registry";
    EXPECT_EQ(registry.Request(first, &request, &status), DEV_OK);
  }
  EXPECT_EQ(m_driver.Opened(), 2);
  EXPECT_EQ(m_driver.Closed(), 2);
}

}  // namespace
}  // namespace velora::device::test
