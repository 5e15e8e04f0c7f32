/*
 * Runs USB/IP commands through a session on a simulated device and checks the reply bytes. A test
 * opens a device by its path, builds command bytes with the helpers from UsbipTestSupport.h, and
 * passes them to Send, which parses the header and has the session serve it. Replies are read as
 * big-endian words at fixed offsets: command at 0, seqnum at 4, status at 20, actual length at 24.
 * Open has to come before Send, since it creates both the device and the session.
 */
#include "sim/usbip/UsbipSession.h"

#include <gtest/gtest.h>

#include "sim/Simulator.h"
#include "tests/sim/usbip/UsbipTestSupport.h"

namespace velora::sim::usbip {
namespace {

using test::Be32;
using test::SetupPacket;

struct Step {
  std::vector<std::uint8_t> replies;
  bool present = true;
};

class UsbipSessionTest : public ::testing::Test {
 protected:
  // Devices are looked up by path and tests share paths such as "sim:", so they are forgotten
  // before and after each test to keep state from carrying over.
  void SetUp() override { ForgetAllDevices(); }
  void TearDown() override {
    // The session was built on *m_device, so it is destroyed first.
    m_session.reset();
    m_device.reset();
    ForgetAllDevices();
  }
  void Open(const std::wstring& path) {
    std::uint32_t error = 0;
    m_device = SimUsbDevice::Open(path, &error);
    ASSERT_TRUE(m_device);
    m_session = std::make_unique<UsbipSession>(*m_device);
  }
  Step Send(const std::vector<std::uint8_t>& bytes) {
    const std::optional<UsbipCommand> command = ParseCommand(bytes.data());
    EXPECT_TRUE(command);
    Step step;
    step.present = m_session->Serve(*command, bytes.data() + USBIP_HEADER_SIZE, step.replies);
    return step;
  }

  std::unique_ptr<SimUsbDevice> m_device;
  std::unique_ptr<UsbipSession> m_session;
};

TEST_F(UsbipSessionTest, AnswersASubmitWithItsSeqnumAndData) {
  Open(L"sim:");
  const Step step = Send(test::SubmitBytes(5, true, SetupPacket(0xA1, 1, 0, 0, 1)));
  ASSERT_EQ(step.replies.size(), USBIP_HEADER_SIZE + 1);
  EXPECT_EQ(Be32(step.replies, 0), USBIP_RET_SUBMIT);
  EXPECT_EQ(Be32(step.replies, 4), 5u);
  EXPECT_EQ(Be32(step.replies, 20), 0u) << "status";
  EXPECT_EQ(Be32(step.replies, 24), 1u) << "actual length";
  EXPECT_EQ(step.replies.back(), SIM_STATUS_OK);
}

TEST_F(UsbipSessionTest, OutDataReachesTheDeviceAndNoDataComesBack) {
  Open(L"sim:");
  const Step erase =
      Send(test::SubmitBytes(1, false, SetupPacket(0x21, 5, 0x0100, 0, 4), {16, 0, 0, 0}));
  const Step write =
      Send(test::SubmitBytes(2, false, SetupPacket(0x21, 3, 0x0100, 0, 3), {7, 8, 9}));
  ASSERT_EQ(write.replies.size(), USBIP_HEADER_SIZE) << "an OUT reply carries no data";
  EXPECT_EQ(Be32(write.replies, 24), 3u);
  // Three bytes were written and four are read: the trailing 0xFF shows that the write stopped
  // after its 3 bytes.
  EXPECT_EQ(FindDevice(L"sim:")->ReadFlash(1, 0, 4), (std::vector<std::uint8_t>{7, 8, 9, 0xFF}));
}

TEST_F(UsbipSessionTest, AHungUrbIsAnsweredOnlyByItsUnlink) {
  Open(L"sim:timeout=2");
  const Step hung = Send(test::SubmitBytes(10, true, SetupPacket(0xA1, 2, 0, 0, 20)));
  EXPECT_TRUE(hung.replies.empty()) << "the device never answers";
  EXPECT_EQ(m_session->Pending(), 1u);

  const Step unlink = Send(test::UnlinkBytes(11, 10));
  ASSERT_EQ(unlink.replies.size(), USBIP_HEADER_SIZE);
  EXPECT_EQ(Be32(unlink.replies, 0), USBIP_RET_UNLINK);
  EXPECT_EQ(Be32(unlink.replies, 4), 11u) << "the unlink's own seqnum";
  // The status is a signed number sent as an unsigned word, hence the cast: 0xFFFFFF98 becomes
  // -104.
  EXPECT_EQ(static_cast<std::int32_t>(Be32(unlink.replies, 20)), USBIP_STATUS_UNLINKED);
  EXPECT_EQ(m_session->Pending(), 0u);

  // The device answers again afterwards; unlinking an answered URB cancels nothing.
  EXPECT_EQ(Send(test::SubmitBytes(12, true, SetupPacket(0xA1, 2, 0, 0, 20))).replies.size(),
            USBIP_HEADER_SIZE + 20);
  const Step late = Send(test::UnlinkBytes(13, 12));
  EXPECT_EQ(Be32(late.replies, 20), 0u);
}

TEST_F(UsbipSessionTest, StallsAndRemovalsReachTheHost) {
  Open(L"sim:unplug=1");
  const Step stalled = Send(test::SubmitBytes(1, true, SetupPacket(0xC0, 1, 0, 0, 1)));
  EXPECT_EQ(static_cast<std::int32_t>(Be32(stalled.replies, 20)), USBIP_STATUS_STALL);
  std::vector<std::uint8_t> otherEndpoint =
      test::SubmitBytes(2, true, SetupPacket(0xA1, 1, 0, 0, 1));
  // Byte 19 is the low byte of the big-endian endpoint field at offset 16, so this turns endpoint
  // 0 into endpoint 1 and leaves the rest of the command valid.
  otherEndpoint[19] = 1;
  EXPECT_EQ(static_cast<std::int32_t>(Be32(Send(otherEndpoint).replies, 20)), USBIP_STATUS_STALL);

  // The two stalled requests did not use up the one request that unplug=1 allows, so the device is
  // still present for seqnum 3.
  EXPECT_TRUE(Send(test::SubmitBytes(3, true, SetupPacket(0xA1, 1, 0, 0, 1))).present);
  const Step gone = Send(test::SubmitBytes(4, true, SetupPacket(0xA1, 1, 0, 0, 1)));
  EXPECT_FALSE(gone.present) << "unplug=1: gone after one request";
  EXPECT_TRUE(gone.replies.empty());
}

}  // namespace
}  // namespace velora::sim::usbip
