/*
 * Checks the byte layout of USB/IP messages in both directions, without a session or a device.
 * Commands are parsed from a hand-written table or from the helpers' bytes, and replies are
 * compared byte for byte or word by word at their offsets. Two formats appear: 48-byte headers for
 * submits and unlinks, and the shorter operation headers for the device list and import replies.
 * Refused commands are made by overwriting one field of the valid table, so the rest of the
 * command cannot be the cause.
 */
#include "sim/usbip/UsbipWire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/sim/usbip/UsbipTestSupport.h"

namespace velora::sim::usbip {
namespace {

using test::Be32;

// GET_DESCRIPTOR(device, 18) exactly as the host controller puts it on the wire.
const std::vector<std::uint8_t> GET_DEVICE_DESCRIPTOR = {
    0x00, 0x00, 0x00, 0x01,                          // command: CMD_SUBMIT
    0x00, 0x00, 0x00, 0x2A,                          // seqnum 42
    0x00, 0x01, 0x00, 0x02,                          // devid
    0x00, 0x00, 0x00, 0x01,                          // direction IN
    0x00, 0x00, 0x00, 0x00,                          // ep 0
    0x00, 0x00, 0x02, 0x00,                          // transfer flags
    0x00, 0x00, 0x00, 0x12,                          // transfer length 18
    0x00, 0x00, 0x00, 0x00,                          // start frame
    0xFF, 0xFF, 0xFF, 0xFF,                          // number of packets: none
    0x00, 0x00, 0x00, 0x00,                          // interval
    0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00,  // setup
};

TEST(UsbipWire, ParsesASubmitField_by_field) {
  const std::optional<UsbipCommand> c = ParseCommand(GET_DEVICE_DESCRIPTOR.data());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->command, USBIP_CMD_SUBMIT);
  EXPECT_EQ(c->seqnum, 42u);
  EXPECT_EQ(c->devid, 0x00010002u);
  EXPECT_EQ(c->direction, USBIP_DIR_IN);
  EXPECT_EQ(c->ep, 0u);
  EXPECT_EQ(c->transferFlags, 0x200u);
  EXPECT_EQ(c->transferLength, 18u);
  EXPECT_EQ(c->setup, (std::array<std::uint8_t, 8>{0x80, 6, 0, 1, 0, 0, 0x12, 0}));
  EXPECT_EQ(OutDataLength(*c), 0u) << "an IN transfer carries no data to the device";
}

TEST(UsbipWire, OutDataFollowsOnlyAnOutSubmit) {
  // No data is appended although 300 bytes are announced: OutDataLength works from the parsed
  // header alone. The byte vector dies at the end of this statement, so the parsed command has to
  // hold its own values.
  const auto out =
      ParseCommand(test::SubmitBytes(1, false, test::SetupPacket(0x21, 3, 0, 0, 300)).data());
  ASSERT_TRUE(out);
  EXPECT_EQ(OutDataLength(*out), 300u);
  const auto unlink = ParseCommand(test::UnlinkBytes(7, 5).data());
  ASSERT_TRUE(unlink);
  EXPECT_EQ(unlink->command, USBIP_CMD_UNLINK);
  EXPECT_EQ(unlink->unlinkSeqnum, 5u);
  EXPECT_EQ(OutDataLength(*unlink), 0u);
}

TEST(UsbipWire, RefusesWhatNoHostSends) {
  // Each case replaces the 32-bit field at byte offset "at": 0 is the command, 12 the direction,
  // 24 the transfer length. 65536 is one more than the 16-bit length of a setup packet can
  // express.
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  } const cases[] = {
      {"a reply code as command", 0, USBIP_RET_SUBMIT},
      {"an unknown command", 0, 9},
      {"a direction that is neither IN nor OUT", 12, 2},
      {"a length past 64 KiB", 24, 65536},
      {"a negative length", 24, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = GET_DEVICE_DESCRIPTOR;
    // Writes the value with its highest byte first, so 65536 becomes 00 01 00 00.
    for (int i = 0; i < 4; ++i)
      bytes[c.at + i] = static_cast<std::uint8_t>(c.value >> (24 - 8 * i));
    EXPECT_FALSE(ParseCommand(bytes.data())) << c.what;
  }
}

TEST(UsbipWire, RetSubmitCarriesStatusLengthAndInData) {
  const std::vector<std::uint8_t> bytes = RetSubmit(42, USBIP_STATUS_OK, 3, {0xAA, 0xBB, 0xCC});
  // The seqnum 42 ends at byte 7, the status fills bytes 20 to 23 and the actual length 3 ends at
  // byte 27. The data starts at byte 48, right behind the padding.
  const std::vector<std::uint8_t> expected = {
      0,    0,    0,   3, 0, 0, 0, 42, 0, 0,
      0,    0,    0,   0, 0, 0, 0, 0,  0, 0,  // basic, no devid/dir/ep
      0,    0,    0,   0, 0, 0, 0, 3,  0, 0,
      0,    0,    0,   0, 0, 0, 0, 0,  0, 0,  // status, actual, ...
      0,    0,    0,   0, 0, 0, 0, 0,         // padding
      0xAA, 0xBB, 0xCC};
  EXPECT_EQ(bytes, expected);
  const std::vector<std::uint8_t> stall = RetSubmit(7, USBIP_STATUS_STALL, 0, {});
  ASSERT_EQ(stall.size(), USBIP_HEADER_SIZE);
  // As a signed number this is -32.
  EXPECT_EQ(Be32(stall, 20), 0xFFFFFFE0u) << "-EPIPE";
}

TEST(UsbipWire, RetUnlinkAnswersTheUnlinksOwnSeqnum) {
  const std::vector<std::uint8_t> bytes = RetUnlink(8, USBIP_STATUS_UNLINKED);
  ASSERT_EQ(bytes.size(), USBIP_HEADER_SIZE);
  EXPECT_EQ(Be32(bytes, 0), USBIP_RET_UNLINK);
  EXPECT_EQ(Be32(bytes, 4), 8u);
  // As a signed number this is -104.
  EXPECT_EQ(Be32(bytes, 20), 0xFFFFFF98u) << "-ECONNRESET";
}

TEST(UsbipWire, DeviceListHoldsRecordsAndInterfaces) {
  ExportedDevice d;
  d.path = "/sys/x";
  d.busid = "1-2";
  d.busnum = 1;
  d.devnum = 2;
  d.idVendor = 0x1209;
  d.idProduct = 0x0001;
  d.bcdDevice = 0x0100;
  d.interfaces = {{0xFE, 0x01, 0x02}};
  // Listing the device twice makes a wrong count or a wrong distance between records show up in
  // the total size.
  const std::vector<std::uint8_t> bytes = DevlistReply({d, d});
  // In numbers: 8 bytes of header, 4 of count, and twice 312 + 4 for a record with one interface,
  // 644 in all.
  ASSERT_EQ(bytes.size(), OP_HEADER_SIZE + 4 + 2 * (USBIP_DEVICE_RECORD_SIZE + 4));
  const OpHeader header = ParseOpHeader(bytes.data());
  EXPECT_EQ(header.version, USBIP_VERSION);
  EXPECT_EQ(header.code, OP_REP_DEVLIST);
  EXPECT_EQ(header.status, OP_STATUS_OK);
  EXPECT_EQ(Be32(bytes, 8), 2u);
  // The first record starts after the 8-byte header and the 4-byte count.
  const std::size_t record = 12;
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[record]), "/sys/x");
  EXPECT_EQ(ParseBusId(&bytes[record + USBIP_PATH_SIZE]), "1-2");
  EXPECT_EQ(Be32(bytes, record + 288), 1u);                // busnum
  EXPECT_EQ(Be32(bytes, record + 292), 2u);                // devnum
  // The test sets no speed, so high speed is what an ExportedDevice reports by default.
  EXPECT_EQ(Be32(bytes, record + 296), USBIP_SPEED_HIGH);  // speed
  // Two neighbouring 16-bit fields read as one word: 0x1209 in the upper half, 0x0001 in the
  // lower.
  EXPECT_EQ(Be32(bytes, record + 300), 0x12090001u);       // idVendor, idProduct
  EXPECT_EQ(bytes[record + 311], 1) << "bNumInterfaces";
  // The interface entry follows the 312-byte record: class, subclass and protocol, then one zero
  // byte of padding.
  EXPECT_EQ((std::vector<std::uint8_t>(&bytes[record + 312], &bytes[record + 316])),
            (std::vector<std::uint8_t>{0xFE, 0x01, 0x02, 0x00}));
}

TEST(UsbipWire, ImportReplyIsTheRecordOrAnErrorAlone) {
  ExportedDevice d;
  d.busid = "1-1";
  d.interfaces = {{0xFE, 0x01, 0x02}};
  const std::vector<std::uint8_t> ok = ImportReply(&d);
  ASSERT_EQ(ok.size(), OP_HEADER_SIZE + USBIP_DEVICE_RECORD_SIZE) << "no interfaces in an import";
  EXPECT_EQ(ParseOpHeader(ok.data()).code, OP_REP_IMPORT);
  EXPECT_EQ(ParseOpHeader(ok.data()).status, OP_STATUS_OK);
  // A null device stands for a refused import: the reply is the header with the error status and
  // no record.
  const std::vector<std::uint8_t> refused = ImportReply(nullptr);
  ASSERT_EQ(refused.size(), OP_HEADER_SIZE);
  EXPECT_EQ(ParseOpHeader(refused.data()).status, OP_STATUS_ERROR);
}

TEST(UsbipWire, BusIdStopsAtItsNulOrItsField) {
  // The 'x' behind the NUL must not turn up in the result.
  std::uint8_t field[USBIP_BUSID_SIZE] = {'3', '-', '1', 0, 'x'};
  EXPECT_EQ(ParseBusId(field), "3-1");
  // A field filled to its last byte has no NUL, so the parser has to stop at the field's size.
  std::memset(field, 'a', sizeof field);
  EXPECT_EQ(ParseBusId(field), std::string(USBIP_BUSID_SIZE, 'a'));
}

}  // namespace
}  // namespace velora::sim::usbip
