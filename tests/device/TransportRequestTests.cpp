// DeviceRequest: the input block handed to the driver and the byte-count rules of success.
#include <gtest/gtest.h>

#include "FakeDriver.h"
#include "device/DfuDevice.h"
#include "tests/support/files/TestNames.h"

namespace velora::device::test {
namespace {

// Holds one open fake device for the tests. The base SetUp runs before the device is opened and
// the base TearDown after it is closed, so the handle exists only while the base fixture is set
// up. Tests steer the driver through m_driver.answer and then look at what it received.
class TransportRequest : public FakeDriverTest {
 protected:
  void SetUp() override {
    FakeDriverTest::SetUp();
    m_device = OpenFake();
  }
  void TearDown() override {
    DeviceClose(m_device);
    FakeDriverTest::TearDown();
  }
  // Filters by control code, so any other driver calls, such as those made while opening, do not
  // disturb the counts and indexes used in the tests.
  std::vector<DriverCall> ControlCalls() const {
    return m_driver.CallsWithCode(IOCTL_CONTROL_REQUEST);
  }

  CDfuDevice* m_device = nullptr;
};

// One row of the byte-count table. The input block is a 20-byte header plus the length in both
// directions: 20 bytes in give 40, 4 bytes out give 24. The output size is the length for
// device-to-host and 0 for host-to-device.
struct CountCase {
  const char* name;
  // The value 1 is device-to-host; the rows with 0, 2 and 0xFFFFFFFF all expect host-to-device
  // handling.
  std::uint32_t direction;
  std::uint32_t length;
  std::optional<std::uint32_t> returned;  // empty: the driver refuses the call
  DeviceStatus expected;
  std::uint32_t expectedInput;
  std::uint32_t expectedOutput;
};

class TransportByteCounts : public TransportRequest,
                            public ::testing::WithParamInterface<CountCase> {};

// Plays one row: the driver reports the row's count or refuses, and both the status and the shape
// of the single driver call are compared.
TEST_P(TransportByteCounts, SucceedsOnlyWhenTheExpectedCountComesBack) {
  const CountCase& c = GetParam();
  // The reply always fills the whole output size, whatever count is reported. In the row "IN 20
  // answered 19" the driver delivers 20 bytes of 0x5A but claims 19, so the failure can come only
  // from the count.
  m_driver.answer = [&c](const DriverCall& call) -> DriverAnswer {
    if (!c.returned) return {false, 31, {}, {}};
    return {true, 0, Bytes(call.outSize, 0x5A), *c.returned};
  };
  TransferRequest request = MakeRequest(c.direction, 9, c.length);
  // The eight spare bytes keep data() pointing at real storage in the rows whose length is 0.
  Bytes data(c.length + 8, 0x00);
  EXPECT_EQ(DeviceRequest(m_device, &request, data.data()), c.expected);

  const std::vector<DriverCall> calls = ControlCalls();
  // Exactly one call in failing rows too, so a failed request is not retried.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].input.size(), c.expectedInput);
  EXPECT_EQ(calls[0].outSize, c.expectedOutput);
  EXPECT_EQ(calls[0].outputNull, c.expectedOutput == 0) << "no output buffer without output";
}

// Success needs a count equal to the length for device-to-host and equal to 0 for host-to-device.
// That is why "OUT 4 answered 4" fails although the count matches the payload. A count that is too
// large fails just like one that is too small.
const CountCase COUNT_CASES[] = {
    {"IN 20 answered 20", 1, 20, 20, DEV_OK, 40, 20},
    {"IN 20 answered 19", 1, 20, 19, DEV_REQUEST_FAILED, 40, 20},
    {"IN 20 answered 0", 1, 20, 0, DEV_REQUEST_FAILED, 40, 20},
    {"IN 20 claims 21", 1, 20, 21, DEV_REQUEST_FAILED, 40, 20},
    {"IN 44 answered 44", 1, 44, 44, DEV_OK, 64, 44},
    {"IN 1 answered 1", 1, 1, 1, DEV_OK, 21, 1},
    {"IN 0 answered 0", 1, 0, 0, DEV_OK, 20, 0},
    {"IN 0 answered 1", 1, 0, 1, DEV_REQUEST_FAILED, 20, 0},
    {"IN refused", 1, 20, std::nullopt, DEV_REQUEST_FAILED, 40, 20},
    {"OUT 4 answered 0", 0, 4, 0, DEV_OK, 24, 0},
    {"OUT 4 answered 1", 0, 4, 1, DEV_REQUEST_FAILED, 24, 0},
    {"OUT 4 answered 4", 0, 4, 4, DEV_REQUEST_FAILED, 24, 0},
    {"OUT 4096 answered 0", 0, 4096, 0, DEV_OK, 4116, 0},
    {"OUT 0 answered 0", 0, 0, 0, DEV_OK, 20, 0},
    {"OUT 0 answered 1", 0, 0, 1, DEV_REQUEST_FAILED, 20, 0},
    {"OUT refused", 0, 4, std::nullopt, DEV_REQUEST_FAILED, 24, 0},
    {"direction 2 is host-to-device", 2, 4, 0, DEV_OK, 24, 0},
    {"direction 0xFFFFFFFF is host-to-device", 0xFFFFFFFF, 4, 0, DEV_OK, 24, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, TransportByteCounts, ::testing::ValuesIn(COUNT_CASES),
                         velora::test::NameOfCase());

// Compares the whole block byte by byte, so a change in field order, padding or byte order shows
// up here. The reserved fields get odd values to prove that they are copied and not cleared.
TEST_F(TransportRequest, HostToDeviceBlockIsTheHeaderAndThePayload) {
  TransferRequest request = MakeRequest(TRANSFER_HOST_TO_DEVICE, 5, 4, 0x0101, 0xF000);
  request.reserved0 = 0xBEEF;  // passed on as the caller filled it
  request.reserved1 = 0x77;
  request.reserved2 = 0x1234;
  Bytes payload = {0x64, 0x00, 0x00, 0x00};
  ASSERT_EQ(DeviceRequest(m_device, &request, payload.data()), DEV_OK);

  // Multi-byte fields are little-endian: 0xBEEF becomes EF BE and index 0xF000 becomes 00 F0. The
  // header ends after the length at byte 20, and the four payload bytes follow.
  const Bytes expected = {0x1B, 0x00, 0xEF, 0xBE,  // function 27, reserved
                          0x00, 0x00, 0x00, 0x00,  // direction
                          0x05, 0x77,              // request, reserved
                          0x01, 0x01,              // value
                          0x00, 0xF0,              // index
                          0x34, 0x12,              // reserved
                          0x04, 0x00, 0x00, 0x00,  // length
                          0x64, 0x00, 0x00, 0x00};
  EXPECT_EQ(ControlCalls().at(0).input, expected);
  EXPECT_EQ(payload, (Bytes{0x64, 0x00, 0x00, 0x00})) << "the payload is not touched";
}

// The data part of the input block is present for a read as well, but zero-filled. The reply comes
// back through the separate output buffer.
TEST_F(TransportRequest, DeviceToHostBlockCarriesZerosAndTheReplyLandsInTheBuffer) {
  // The reply counts up from 1, so a shifted or cut copy would change buffer[0] or buffer[19].
  // With no count given, the reply's own size serves as the count, which is 20 here and therefore
  // complete.
  m_driver.answer = [](const DriverCall& call) -> DriverAnswer {
    Bytes reply(call.outSize);
    for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i + 1);
    return {true, 0, reply, {}};
  };
  TransferRequest request = MakeRequest(TRANSFER_DEVICE_TO_HOST, 2, 20);
  Bytes buffer(20, 0xEE);  // whatever the buffer held never goes to the driver
  ASSERT_EQ(DeviceRequest(m_device, &request, buffer.data()), DEV_OK);

  const DriverCall call = ControlCalls().at(0);
  ASSERT_EQ(call.input.size(), 40u);
  EXPECT_EQ(call.input[4], 1);  // direction
  EXPECT_EQ(call.input[8], 2);  // request
  EXPECT_EQ(call.input[16], 20);
  // The caller's 0xEE bytes must not appear after the header, where 20 zeros are expected.
  EXPECT_EQ(Bytes(call.input.begin() + 20, call.input.end()), Bytes(20, 0));
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[19], 20);
}

// Nineteen of 20 bytes arrive. Only the status is compared, because callers may not rely on the
// buffer's content after a failure.
TEST_F(TransportRequest, ShortReplyFailsButMayHaveFilledTheBufferStart) {
  m_driver.answer = [](const DriverCall& call) -> DriverAnswer {
    return {true, 0, Bytes(19, 0x42), {}};
  };
  TransferRequest request = MakeRequest(TRANSFER_DEVICE_TO_HOST, 2, 20);
  Bytes buffer(20, 0);
  EXPECT_EQ(DeviceRequest(m_device, &request, buffer.data()), DEV_REQUEST_FAILED);
}

TEST_F(TransportRequest, RefusedCallLeavesItsReasonAndTheDeviceOpen) {
  m_driver.answer = [](const DriverCall&) -> DriverAnswer { return {false, 1167, {}, {}}; };
  TransferRequest request = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
  std::uint8_t status = 0;
  // Reset first, so the 1167 read below must stem from this request.
  SetDriverLastError(0);
  EXPECT_EQ(DeviceRequest(m_device, &request, &status), DEV_REQUEST_FAILED);
  EXPECT_EQ(DriverLastError(), 1167u);

  // Without an answer function the fake falls back to its default reply, and the same handle works
  // again.
  m_driver.answer = nullptr;
  EXPECT_EQ(DeviceRequest(m_device, &request, &status), DEV_OK)
      << "a failed request changes no state";
  EXPECT_EQ(m_driver.Closed(), 0);
}

// The value 4242 is a marker that has to survive a success, a wrong count and an unknown handle.
// Callers that read the last error after a failure can therefore meet an older value, since only a
// refusal by the driver brings a new one.
TEST_F(TransportRequest, TransportNeitherSetsNorClearsTheLastError) {
  TransferRequest request = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
  std::uint8_t status = 0;
  SetDriverLastError(4242);
  EXPECT_EQ(DeviceRequest(m_device, &request, &status), DEV_OK);
  EXPECT_EQ(DriverLastError(), 4242u);
  // The driver accepts the call but returns 0 bytes where 1 was asked for.
  m_driver.answer = [](const DriverCall&) -> DriverAnswer { return {true, 0, {}, 0}; };
  EXPECT_EQ(DeviceRequest(m_device, &request, &status),
            DEV_REQUEST_FAILED);  // wrong count, no refusal
  EXPECT_EQ(DriverLastError(), 4242u);
  EXPECT_EQ(DeviceRequest(nullptr, &request, &status), DEV_BAD_PARAMETER);
  EXPECT_EQ(DriverLastError(), 4242u);
}

// A buffer is required in both directions as soon as the length is not 0, and the check comes
// before the driver is called.
TEST_F(TransportRequest, NullRecordOrMissingBufferSendsNothing) {
  EXPECT_EQ(DeviceRequest(m_device, nullptr, nullptr), DEV_BAD_PARAMETER);
  TransferRequest in = MakeRequest(TRANSFER_DEVICE_TO_HOST, 2, 20);
  EXPECT_EQ(DeviceRequest(m_device, &in, nullptr), DEV_BAD_PARAMETER);
  TransferRequest out = MakeRequest(TRANSFER_HOST_TO_DEVICE, 3, 16);
  EXPECT_EQ(DeviceRequest(m_device, &out, nullptr), DEV_BAD_PARAMETER);
  EXPECT_TRUE(ControlCalls().empty());

  TransferRequest empty = MakeRequest(TRANSFER_HOST_TO_DEVICE, 6, 0);
  EXPECT_EQ(DeviceRequest(m_device, &empty, nullptr), DEV_OK) << "no data stage, no buffer needed";
}

// The header plus this length is 0xFFFFFFF0 + 20 = 0x100000004, which no longer fits in 32 bits
// and would wrap to 4. The refusal must come before the payload is copied, as there is just one
// byte behind the pointer.
TEST_F(TransportRequest, LengthTheDriverCannotCarryIsRefused) {
  TransferRequest huge = MakeRequest(TRANSFER_HOST_TO_DEVICE, 3, 0xFFFFFFF0u);
  std::uint8_t byte = 0;
  EXPECT_EQ(DeviceRequest(m_device, &huge, &byte), DEV_BAD_PARAMETER);
  EXPECT_TRUE(ControlCalls().empty());
}

using TransportDeviceObject = FakeDriverTest;

// Uses the object directly, without the registry, so the open state is checked by ControlRequest
// itself. That check comes first: null arguments give DEV_NOT_OPEN while closed and
// DEV_BAD_PARAMETER once open.
TEST_F(TransportDeviceObject, ClosedDeviceAnswersNotOpenBeforeCheckingTheRecord) {
  CDfuDevice device(L"fake:object");
  TransferRequest request = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
  std::uint8_t status = 0;
  EXPECT_EQ(device.ControlRequest(nullptr, nullptr), DEV_NOT_OPEN);
  EXPECT_EQ(device.ControlRequest(&request, &status), DEV_NOT_OPEN);
  ASSERT_EQ(device.Open(), DEV_OK);
  EXPECT_EQ(device.ControlRequest(nullptr, nullptr), DEV_BAD_PARAMETER);
  EXPECT_EQ(device.ControlRequest(&request, &status), DEV_OK);
  device.Close();
  EXPECT_EQ(device.ControlRequest(&request, &status), DEV_NOT_OPEN);
  // Of the five requests above, only the one made while open and with a valid record reached the
  // driver.
  EXPECT_EQ(m_driver.CallsWithCode(IOCTL_CONTROL_REQUEST).size(), 1u);
}

}  // namespace
}  // namespace velora::device::test
