/*
 * Plays the USB host against a simulated board, handing setup packets straight to
 * SimUsbDevice::Control without any socket. Standard requests are answered from descriptors, while
 * class requests to the interface go on to the simulated bootloader, whose log and flash the tests
 * then read through FindDevice. The fixture holds one open device at a time, and its In and Out
 * helpers derive the URB length from the request, so tests of mismatched lengths call Control
 * directly.
 */
#include "sim/usbip/SimUsbDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/Simulator.h"
#include "tests/sim/usbip/UsbipTestSupport.h"

namespace velora::sim::usbip {
namespace {

using test::SetupPacket;

class SimUsbDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetAllDevices(); }
  // The USB device is released before the simulator forgets its devices, so nothing is still open
  // on a board when it goes.
  void TearDown() override {
    m_device.reset();
    ForgetAllDevices();
  }
  // Throws on failure because a fatal gtest assertion cannot be used in a function that returns a
  // value.
  SimUsbDevice& Open(const std::wstring& path) {
    std::uint32_t error = 0;
    m_device = SimUsbDevice::Open(path, &error);
    if (!m_device) throw std::runtime_error("open failed: " + std::to_string(error));
    return *m_device;
  }
  // wLength is little-endian in bytes 6 and 7 of the setup packet; using it as the URB length
  // keeps the two equal, as Control requires.
  UrbResult In(const std::array<std::uint8_t, 8>& setup) {
    return m_device->Control(setup, true, static_cast<std::uint32_t>(setup[6] | setup[7] << 8),
                             nullptr);
  }
  // The URB length comes from the data, so the wLength in the setup packet has to match the number
  // of bytes passed.
  UrbResult Out(const std::array<std::uint8_t, 8>& setup,
                const std::vector<std::uint8_t>& data = {}) {
    return m_device->Control(setup, false, static_cast<std::uint32_t>(data.size()), data.data());
  }

  std::unique_ptr<SimUsbDevice> m_device;
};

TEST_F(SimUsbDeviceTest, EnumeratesWithDiscoverysIdAndTexts) {
  Open(L"sim:vid=0x1234,pid=0x5678,serial=B-7,info1=Board");
  // The arguments are bmRequestType, bRequest, wValue, wIndex and wLength. Request 6 is
  // GET_DESCRIPTOR, with the descriptor type in the high byte of wValue and its index in the low
  // byte: 0x0100 is the device, 0x0200 the first configuration.
  const UrbResult device = In(SetupPacket(0x80, 6, 0x0100, 0, 18));
  ASSERT_EQ(device.outcome, UrbOutcome::Done);
  ASSERT_EQ(device.data.size(), 18u);
  EXPECT_EQ(device.data[7], 64) << "bMaxPacketSize0 of a high-speed device";
  EXPECT_EQ(device.data[8] | device.data[9] << 8, 0x1234);
  EXPECT_EQ(device.data[10] | device.data[11] << 8, 0x5678);
  EXPECT_EQ(device.data[16], STRING_SERIAL);

  // The host first asks for the first 8 bytes only, then for the configuration's 9, then all.
  EXPECT_EQ(In(SetupPacket(0x80, 6, 0x0100, 0, 8)).actualLength, 8u);
  const UrbResult head = In(SetupPacket(0x80, 6, 0x0200, 0, 9));
  ASSERT_EQ(head.actualLength, 9u);
  // Bytes 2 and 3 hold the length of the configuration with all its interfaces, which the next
  // request asks for.
  const unsigned total = head.data[2] | head.data[3] << 8;
  const UrbResult config = In(SetupPacket(0x80, 6, 0x0200, 0, static_cast<std::uint16_t>(total)));
  ASSERT_EQ(config.actualLength, total);
  // The configuration's own descriptor takes the first 9 bytes, so the interface descriptor starts
  // at offset 9.
  EXPECT_EQ((std::vector<std::uint8_t>(config.data.begin() + 9, config.data.begin() + 18)),
            (std::vector<std::uint8_t>{9, 4, 0, 0, 0, 0xFE, 0x01, 0x02, 0}))
      << "interface 0, class 0xFE/0x01: what the udev rule and discovery look for";

  // The reply stops at the real length although 255 bytes were asked for: 2 bytes of header plus 3
  // UTF-16 characters make 8.
  const UrbResult serial = In(SetupPacket(0x80, 6, 0x0300 | STRING_SERIAL, 0x0409, 255));
  EXPECT_EQ(serial.data, (std::vector<std::uint8_t>{8, 3, 'B', 0, '-', 0, '7', 0}));
  const UrbResult langs = In(SetupPacket(0x80, 6, 0x0300, 0, 255));
  EXPECT_EQ(langs.data, (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));

  EXPECT_EQ(Out(SetupPacket(0x00, 9, 1, 0, 0)).outcome, UrbOutcome::Done) << "SET_CONFIGURATION 1";
  // GET_CONFIGURATION has to report the value that SET_CONFIGURATION stored just before.
  EXPECT_EQ(In(SetupPacket(0x80, 8, 0, 0, 1)).data, std::vector<std::uint8_t>{1});
  EXPECT_EQ(Out(SetupPacket(0x01, 11, 0, 0, 0)).outcome, UrbOutcome::Done) << "SET_INTERFACE 0/0";
}

// The device is never configured here, which the last row depends on. The three length and
// direction rows use otherwise valid requests, so the mismatch alone must cause the stall.
TEST_F(SimUsbDeviceTest, StallsWhatTheDeviceDoesNotHave) {
  Open(L"sim:configs=1");
  struct Case {
    const char* what;
    std::array<std::uint8_t, 8> setup;
    bool in;
    std::uint32_t length;
  } const cases[] = {
      {"a second configuration", SetupPacket(0x80, 6, 0x0201, 0, 9), true, 9},
      {"string index 4", SetupPacket(0x80, 6, 0x0304, 0x0409, 255), true, 255},
      {"a string in another language", SetupPacket(0x80, 6, 0x0302, 0x0407, 255), true, 255},
      {"a device qualifier", SetupPacket(0x80, 6, 0x0600, 0, 10), true, 10},
      {"a vendor request", SetupPacket(0xC0, 1, 0, 0, 1), true, 1},
      {"a class request to the device", SetupPacket(0xA0, 2, 0, 0, 20), true, 20},
      {"configuration 2", SetupPacket(0x00, 9, 2, 0, 0), false, 0},
      {"SET_FEATURE remote wake-up", SetupPacket(0x00, 3, 1, 0, 0), false, 0},
      {"an URB shorter than wLength", SetupPacket(0x80, 6, 0x0100, 0, 18), true, 17},
      {"an URB longer than wLength", SetupPacket(0x80, 6, 0x0100, 0, 18), true, 19},
      {"an OUT URB for an IN request", SetupPacket(0xA1, 2, 0, 0, 20), false, 20},
      {"an interface request before configuration", SetupPacket(0x81, 0, 0, 0, 2), true, 2},
  };
  const std::vector<std::uint8_t> data(64, 0);
  for (const Case& c : cases) {
    const UrbResult result = m_device->Control(c.setup, c.in, c.length, data.data());
    EXPECT_EQ(result.outcome, UrbOutcome::Stall) << c.what;
  }
  // The rows include request numbers the bootloader knows, such as 2 sent to the device instead of
  // the interface; an empty log shows they were stopped earlier.
  EXPECT_TRUE(FindDevice(L"sim:configs=1")->Log().empty()) << "none of them reached the bootloader";
}

// Follows product, erase and write through to the flash. The product id arrives little-endian, so
// 0x11223344 reads as 44 33 22 11.
TEST_F(SimUsbDeviceTest, ClassRequestsReachTheBootloaderAsSent) {
  const std::wstring path = L"sim:product=0x11223344";
  Open(path);
  const UrbResult product = In(SetupPacket(0xA1, 2, 0, 0, 20));
  ASSERT_EQ(product.outcome, UrbOutcome::Done);
  EXPECT_EQ((std::vector<std::uint8_t>(product.data.begin(), product.data.begin() + 4)),
            (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));

  // Erase 4 bytes at area 1, 0x010200 and write them: wValue and wIndex carry the address.
  EXPECT_EQ(Out(SetupPacket(0x21, 5, 0x0101, 0x0200, 4), {4, 0, 0, 0}).outcome, UrbOutcome::Done);
  // Area 1 and address 0x010200 are split as wValue 0x0101 and wIndex 0x0200; reading the flash
  // back at the joined address proves both halves were used.
  const UrbResult write = Out(SetupPacket(0x21, 3, 0x0101, 0x0200, 4), {1, 2, 3, 4});
  EXPECT_EQ(write.outcome, UrbOutcome::Done);
  EXPECT_EQ(write.actualLength, 4u);
  EXPECT_EQ(FindDevice(path)->ReadFlash(1, 0x010200, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));

  const std::vector<ControlRecord> log = FindDevice(path)->Log();
  // Product, erase and write make three entries, so log[2] is the write.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].index, 0x0200) << "wIndex reaches the bootloader whole";
  EXPECT_EQ(Out(SetupPacket(0x21, 99, 0, 0, 0)).outcome, UrbOutcome::Stall) << "an unknown request";
}

// In the first three rows the number names the request that is disturbed, here request 2, which
// normally returns 20 bytes; the short one returns 19 and still counts as done. For unplug the
// number is how many requests are served before the device is gone.
TEST_F(SimUsbDeviceTest, FaultsShowAsTheHostWouldSeeThem) {
  struct Case {
    const wchar_t* path;
    UrbOutcome outcome;
    std::uint32_t actual;
  } const cases[] = {
      {L"sim:stall=2", UrbOutcome::Stall, 0},
      {L"sim:timeout=2", UrbOutcome::Pending, 0},
      {L"sim:short=2", UrbOutcome::Done, 19},
      {L"sim:unplug=1", UrbOutcome::Done, 20},  // the first request is still served
  };
  for (const auto& c : cases) {
    Open(c.path);
    const UrbResult first = In(SetupPacket(0xA1, 2, 0, 0, 20));
    EXPECT_EQ(first.outcome, c.outcome) << static_cast<int>(c.outcome);
    EXPECT_EQ(first.actualLength, c.actual);
    m_device.reset();
  }
  // The added serial gives this device a path of its own, apart from the last table row, which has
  // already used up its one request.
  Open(L"sim:unplug=1,serial=again");
  In(SetupPacket(0xA1, 2, 0, 0, 20));
  EXPECT_EQ(In(SetupPacket(0xA1, 1, 0, 0, 1)).outcome, UrbOutcome::Gone);
}

// A short transfer is no failure: 16 bytes are sent, 15 are reported as moved, and the outcome
// stays Done, so a host has to compare the lengths.
TEST_F(SimUsbDeviceTest, ShortOutMovesOneByteLess) {
  Open(L"sim:short=6");
  const UrbResult info = Out(SetupPacket(0x21, 6, 0, 0, 16), std::vector<std::uint8_t>(16, 0));
  EXPECT_EQ(info.outcome, UrbOutcome::Done);
  EXPECT_EQ(info.actualLength, 15u);
}

TEST_F(SimUsbDeviceTest, ExportListsTheBootloaderInterface) {
  Open(L"sim:vid=0x1209,pid=0x0001");
  const ExportedDevice d = m_device->Export("1-3", 1, 3);
  EXPECT_EQ(d.busid, "1-3");
  EXPECT_EQ(d.idVendor, 0x1209);
  ASSERT_EQ(d.interfaces.size(), 1u);
  EXPECT_EQ(d.interfaces[0], (std::array<std::uint8_t, 3>{0xFE, 0x01, 0x02}));
}

// Uses no fixture, so it clears the devices itself at both ends.
TEST(SimUsbDeviceOpen, RefusesMalformedSettingsAndABusyBoard) {
  ForgetAllDevices();
  std::uint32_t error = 0;
  EXPECT_FALSE(SimUsbDevice::Open(L"sim:nokey", &error));
  EXPECT_EQ(error, SIM_ERROR_INVALID_NAME);
  auto first = SimUsbDevice::Open(L"sim:", &error);
  ASSERT_TRUE(first);
  EXPECT_FALSE(SimUsbDevice::Open(L"sim:", &error)) << "one host at a time";
  EXPECT_EQ(error, SIM_ERROR_BUSY);
  // Letting go of the first device frees the board, so the same path opens again.
  first.reset();
  EXPECT_TRUE(SimUsbDevice::Open(L"sim:", &error));
  ForgetAllDevices();
}

}  // namespace
}  // namespace velora::sim::usbip
