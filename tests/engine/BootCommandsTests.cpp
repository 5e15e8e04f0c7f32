// The bootloader commands on the wire: setup fields, payloads, reply decoding and results.
#include <gtest/gtest.h>

#include <optional>

#include <cstring>

#include "EngineTestSupport.h"
#include "device/DeviceTransport.h"
#include "device/backends/DriverInterface.h"
#include "engine/boot/BootCommands.h"

namespace velora::test {
namespace {

using sim::ControlRecord;
using Bytes = std::vector<std::uint8_t>;

// One opened simulated device for the commands to talk to.
class BootCommands : public EngineTest {
 protected:
  // The simulated device is fetched next to the handle, so a test can inject faults and read the
  // log while the commands go through m_device. The log is cleared last, so a test starts with an
  // empty one.
  void SetUp() override {
    EngineTest::SetUp();
    m_sim = sim::FindDevice(kPath);
    ASSERT_NE(m_sim, nullptr);
    ASSERT_EQ(DeviceOpen(kPath, &m_device), DEV_OK);
    m_sim->ClearLog();
  }
  // Closes the handle before the base fixture is torn down. A test that has closed the device
  // itself sets m_device to null, which DeviceClose accepts.
  void TearDown() override {
    DeviceClose(m_device);
    EngineTest::TearDown();
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. An empty log
  // therefore has to be handled here, and a default record is returned instead of reading front()
  // of nothing.
  ControlRecord OnlyRequest() const {
    const auto log = m_sim->Log();
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? ControlRecord{} : log.front();
  }

  // Lookup and opening must use the same path, since the simulator identifies a device by it.
  static constexpr const wchar_t* kPath = L"sim:block1=4,block2=8";
  std::shared_ptr<sim::SimDevice> m_sim;
  CDfuDevice* m_device = nullptr;
};

// The expected setup fields for one area and address. The value holds the low 8 bits of the area
// type in its high byte and address bits 16 to 23 in its low byte; the index holds bits 0 to 15.
// Area 2 at 0x00121000 gives value 0x0212 and index 0x1000.
struct FlashEncodingCase {
  std::uint32_t areaType;
  std::uint32_t address;
  std::uint16_t value;
  std::uint16_t index;
};

// Erase and write share one encoding, so each row is sent through both and both records are
// compared with the same fields.
TEST_F(BootCommands, WriteAndEraseCarryAreaAndAddressBits0To23) {
  const FlashEncodingCase cases[] = {
      {2, 0x00121000, 0x0212, 0x1000},
      {2, 0xAB121000, 0x0212, 0x1000},  // bits 24-31 are not sent
      {2, 0xFF121000, 0x0212, 0x1000},
      {1, 0x0001F000, 0x0101, 0xF000},
      {0x103, 0x00000000, 0x0300, 0x0000},  // only the low 8 bits of the area type
      {7, 0x00FFFF00, 0x07FF, 0xFF00},
  };
  const Bytes data = PatternBytes(16);
  for (const FlashEncodingCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "area " << c.areaType << " address " << std::hex << c.address);
    // Cleared for each row, so log[0] is this row's erase and log[1] its write.
    m_sim->ClearLog();
    EXPECT_EQ(BootErase(m_device, c.address, 16, c.areaType), DEV_OK);
    EXPECT_EQ(BootWrite(m_device, data.data(), 16, c.address, c.areaType), DEV_OK);
    const auto log = m_sim->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request, BOOT_REQ_ERASE);
    EXPECT_EQ(log[1].request, BOOT_REQ_WRITE);
    for (const ControlRecord& record : log) {
      EXPECT_FALSE(record.deviceToHost);
      EXPECT_EQ(record.value, c.value);
      EXPECT_EQ(record.index, c.index);
    }
    EXPECT_EQ(log[1].length, 16u);
    EXPECT_EQ(log[1].data, data);
  }
}

// The count travels as data and not in the setup fields: 100 is 0x64 and gives 64 00 00 00, 4096
// is 0x1000 and gives 00 10 00 00.
TEST_F(BootCommands, EraseSendsTheCountAsFourLittleEndianBytes) {
  ASSERT_EQ(BootErase(m_device, 0x2000, 100, 1), DEV_OK);
  const ControlRecord erase = OnlyRequest();
  EXPECT_EQ(erase.request, BOOT_REQ_ERASE);
  EXPECT_EQ(erase.length, 4u);
  EXPECT_EQ(erase.data, (Bytes{0x64, 0x00, 0x00, 0x00}));

  m_sim->ClearLog();
  ASSERT_EQ(BootErase(m_device, 0x3000, 4096, 1), DEV_OK);
  EXPECT_EQ(OnlyRequest().data, (Bytes{0x00, 0x10, 0x00, 0x00}));
}

// Tries the values just outside both ends of the range; 4096 itself is accepted in the test above.
TEST_F(BootCommands, EraseCountOutsideOneTo4096IsRefusedBeforeTheWire) {
  EXPECT_EQ(BootErase(m_device, 0, 0, 1), DEV_BAD_PARAMETER);
  EXPECT_EQ(BootErase(m_device, 0, 4097, 1), DEV_BAD_PARAMETER);
  EXPECT_TRUE(m_sim->Log().empty());
}

TEST_F(BootCommands, WriteRefusesNullArgumentsBeforeTheWire) {
  const Bytes data = PatternBytes(4);
  EXPECT_EQ(BootWrite(m_device, nullptr, 4, 0, 1), DEV_BAD_PARAMETER);
  EXPECT_EQ(BootWrite(nullptr, data.data(), 4, 0, 1), DEV_BAD_PARAMETER);
  EXPECT_TRUE(m_sim->Log().empty());
  // The refusal also comes before the diagnostic line, so a rejected write announces nothing.
  EXPECT_TRUE(DiagnosticLines().empty());
}

// Area type 0x102 is announced as 2, the same low byte that goes out on the wire. The list holds a
// single line although an erase ran first, so erasing announces nothing.
TEST_F(BootCommands, WriteAnnouncesTheLow8BitsOfItsAreaType) {
  const Bytes data = PatternBytes(4);
  BootErase(m_device, 0, 4, 0x102);
  BootWrite(m_device, data.data(), 4, 0, 0x102);
  EXPECT_EQ(DiagnosticLines(), std::vector<std::wstring>{L"type 2\n"});
}

// When the driver refuses a transfer, the command returns the driver's own error code in place of
// the general DEV_REQUEST_FAILED.
TEST_F(BootCommands, FailedWriteOrEraseReportsTheDriversLastError) {
  const Bytes data = PatternBytes(8);
  m_sim->InjectFault({sim::FaultKind::RefuseTransfer, BOOT_REQ_ERASE});
  const DeviceStatus erase = BootErase(m_device, 0, 8, 1);
  EXPECT_NE(erase, DEV_OK);
  EXPECT_EQ(erase, DriverLastError());

  m_sim->InjectFault({sim::FaultKind::RefuseTransfer, BOOT_REQ_WRITE});
  const DeviceStatus write = BootWrite(m_device, data.data(), 8, 0, 1);
  EXPECT_NE(write, DEV_OK);
  EXPECT_EQ(write, DriverLastError());
}

TEST_F(BootCommands, FailedTransferIsNeverSuccessEvenWhenTheLastErrorLooksLikeIt) {
  const Bytes data = PatternBytes(8);
  // A pointer that is not null but was never registered as a handle. The transport refuses it by
  // address and leaves the last error alone, so the commands find exactly the value set by the
  // test.
  CDfuDevice* unregistered = reinterpret_cast<CDfuDevice*>(m_sim.get());

  // The last error claims success although the transfer failed. Passing it on would report a write
  // or erase that did not happen, so the commands must fall back to DEV_REQUEST_FAILED.
  SetDriverLastError(DEV_OK);
  EXPECT_EQ(BootErase(unregistered, 0, 8, 1), DEV_REQUEST_FAILED);
  SetDriverLastError(DEV_OK);
  EXPECT_EQ(BootWrite(unregistered, data.data(), 8, 0, 1), DEV_REQUEST_FAILED);

  // A value other than DEV_OK is returned as it stands, even though it was set before the call.
  SetDriverLastError(1234);
  EXPECT_EQ(BootErase(unregistered, 0, 8, 1), 1234u);
  SetDriverLastError(1234);
  EXPECT_EQ(BootWrite(unregistered, data.data(), 8, 0, 1), 1234u);
  EXPECT_TRUE(m_sim->Log().empty());
}

// The block is sent byte for byte, without recalculating or reordering anything; value and index
// stay 0.
TEST_F(BootCommands, SectionInfoGoesOutUnchanged) {
  const std::uint8_t info[BOOT_SECTION_INFO_SIZE] = {0x00, 0xFF, 0xD1, 0x63, 0x78, 0xBB,
                                                     0x00, 0x00, 0x01, 0x80, 0x7F, 0x00,
                                                     0x00, 0x00, 0x00, 0xEE};
  ASSERT_EQ(BootSendSectionInfo(m_device, info), DEV_OK);
  const ControlRecord record = OnlyRequest();
  EXPECT_EQ(record.request, BOOT_REQ_SECTION_INFO);
  EXPECT_FALSE(record.deviceToHost);
  EXPECT_EQ(record.value, 0);
  EXPECT_EQ(record.index, 0);
  EXPECT_EQ(record.data, Bytes(std::begin(info), std::end(info)));
}

// The transport accepts a reply only if its size equals the requested length, so a wrong length
// here would make the command fail against a real reply. All four reads leave value and index at
// 0.
TEST_F(BootCommands, ReadRequestsAskForTheirReplyLength) {
  struct ReadCase {
    std::uint8_t request;
    std::uint32_t length;
    // Wraps the differing signatures in one call form. The lambdas write to the locals below by
    // reference, so those are declared before the table and live through the loop.
    std::function<DeviceStatus()> issue;
  };
  std::uint8_t status = 0;
  ProductReply product{};
  char text32[32];
  char text8[8];
  DeviceODMType odm{};
  const ReadCase cases[] = {
      {BOOT_REQ_GET_STATUS, 1, [&] { return BootGetStatus(m_device, &status); }},
      {BOOT_REQ_GET_PRODUCT, 20, [&] { return BootGetProduct(m_device, &product); }},
      {BOOT_REQ_GET_DEVICE_INFO, 44, [&] { return BootGetDeviceInfo(m_device, text32, text8); }},
      {BOOT_REQ_GET_APP_INFO, 40, [&] { return BootGetAppInfo(m_device, text32, &odm); }},
  };
  for (const ReadCase& c : cases) {
    // Needed because OnlyRequest expects the log to hold one record.
    m_sim->ClearLog();
    EXPECT_EQ(c.issue(), DEV_OK);
    const ControlRecord record = OnlyRequest();
    EXPECT_TRUE(record.deviceToHost);
    EXPECT_EQ(record.request, c.request);
    EXPECT_EQ(record.value, 0);
    EXPECT_EQ(record.index, 0);
    EXPECT_EQ(record.length, c.length);
  }
}

// The product reply: id at offset 0, block sizes of areas 1 and 2 (in KiB) at 8 and 16; a
// reply that fails leaves the caller's values as they were.
TEST_F(BootCommands, ProductReplyIsDecodedOrLeftUntouched) {
  struct Case {
    const char* name;
    std::optional<Bytes> reply;           // the device's reply, when it differs from the default
    std::optional<sim::FaultKind> fault;  // a fault on the product request
    DeviceStatus status;
    ProductReply expected;
  };
  // In the first row 44 33 22 11 decodes to 0x11223344 and 02 01 00 00 to 0x0102. The bytes of
  // value 9 lie between the fields and would show in a result read from a wrong offset or with a
  // wrong width.
  const Case cases[] = {
      {"decoded from its offsets",
       Bytes{0x44, 0x33, 0x22, 0x11, 9, 9, 9, 9, 0x02, 0x01, 0, 0, 9, 9, 9, 9, 0x40, 0, 0, 0},
       std::nullopt,
       DEV_OK,
       {0x11223344u, 0x0102u, 0x40u}},
      {"short reply", std::nullopt, sim::FaultKind::ShortReply, DEV_REQUEST_FAILED, {0xCAFE, 1, 2}},
      {"refused transfer",
       std::nullopt,
       sim::FaultKind::RefuseTransfer,
       DEV_REQUEST_FAILED,
       {0xCAFE, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) m_sim->SetReplyOverride(BOOT_REQ_GET_PRODUCT, *c.reply);
    if (c.fault) m_sim->InjectFault({*c.fault, BOOT_REQ_GET_PRODUCT});
    // Starts from values that differ from the decoded ones, so both a missing decode and an
    // unwanted overwrite are noticed.
    ProductReply product{0xCAFE, 1, 2};
    EXPECT_EQ(BootGetProduct(m_device, &product), c.status);
    EXPECT_EQ(product.productId, c.expected.productId);
    EXPECT_EQ(product.blockKiB1, c.expected.blockKiB1);
    EXPECT_EQ(product.blockKiB2, c.expected.blockKiB2);
  }
}

// The marker 0x55 must survive, so the reply is not received straight into the caller's byte or is
// discarded before it gets there.
TEST_F(BootCommands, ShortStatusReplyIsAFailedTransferAndNotUsed) {
  m_sim->InjectFault({sim::FaultKind::ShortReply, BOOT_REQ_GET_STATUS});
  std::uint8_t status = 0x55;
  EXPECT_EQ(BootGetStatus(m_device, &status), DEV_REQUEST_FAILED);
  EXPECT_EQ(status, 0x55);
}

// Builds a 44-byte reply: the signature in bytes 0 to 3, the long text from 4 to 35 and the short
// one from 36 to 43. Longer texts are cut to their field. Shorter ones are followed by zeros,
// while a text that fills its field has no terminator.
Bytes DeviceInfoBytes(std::uint32_t signature, const std::string& text,
                      const std::string& shortText) {
  Bytes reply(44, 0);
  // Stores the lowest byte first by shifting 0, 8, 16 and 24 bits.
  for (int i = 0; i < 4; ++i) reply[i] = static_cast<std::uint8_t>(signature >> (8 * i));
  std::memcpy(&reply[4], text.data(), std::min<std::size_t>(text.size(), 32));
  std::memcpy(&reply[36], shortText.data(), std::min<std::size_t>(shortText.size(), 8));
  return reply;
}

// Builds a 40-byte reply with the signature at 0, the odm byte at 5 and the text from 8 to 39.
// Bytes 4, 6 and 7 keep the filler 0xEE, so reading the odm value from a neighbour or as a wider
// number gives a wrong result.
Bytes AppInfoBytes(std::uint32_t signature, std::uint8_t odm, const std::string& text) {
  Bytes reply(40, 0xEE);
  for (int i = 0; i < 4; ++i) reply[i] = static_cast<std::uint8_t>(signature >> (8 * i));
  reply[5] = odm;
  // Must run before the text is copied; it clears the filler so that a short text ends in a NUL.
  std::fill(reply.begin() + 8, reply.end(), 0);
  std::memcpy(&reply[8], text.data(), std::min<std::size_t>(text.size(), 32));
  return reply;
}

// A text that fills its field leaves no room for the terminator in a caller's buffer of the same
// size, so the last character gives way: 32 letters become 31, and 8 become 7.
TEST_F(BootCommands, DeviceInfoTextsAreCopiedAndTextsWithoutNulAreCut) {
  m_sim->SetReplyOverride(
      BOOT_REQ_GET_DEVICE_INFO,
      DeviceInfoBytes(DEVICE_INFO_SIGNATURE, std::string(32, 'A'), std::string(8, 'b')));
  char text32[32];
  char text8[8];
  // Filled with letters so that a missing terminator is not hidden by zeros that happened to be
  // there.
  std::memset(text32, 'x', sizeof text32);
  std::memset(text8, 'x', sizeof text8);
  ASSERT_EQ(BootGetDeviceInfo(m_device, text32, text8), DEV_OK);
  EXPECT_EQ(std::string(text32), std::string(31, 'A'));
  EXPECT_EQ(std::string(text8), std::string(7, 'b'));

  // The buffers still hold the longer texts, so the shorter ones read correctly only if their
  // terminators are copied too.
  m_sim->SetReplyOverride(BOOT_REQ_GET_DEVICE_INFO,
                          DeviceInfoBytes(DEVICE_INFO_SIGNATURE, "hello", "v1.2"));
  ASSERT_EQ(BootGetDeviceInfo(m_device, text32, text8), DEV_OK);
  EXPECT_STREQ(text32, "hello");
  EXPECT_STREQ(text8, "v1.2");
}

// The byte 0xFE must become 254; going through a signed char would turn it into a huge number. The
// text of 40 letters is cut to 32 by the builder and to 31 by the command.
TEST_F(BootCommands, AppInfoGivesTheOdmByteUnsignedAndTheText) {
  m_sim->SetReplyOverride(BOOT_REQ_GET_APP_INFO,
                          AppInfoBytes(APP_INFO_SIGNATURE, 0xFE, std::string(40, 'z')));
  char text32[32];
  DeviceODMType odm{};
  ASSERT_EQ(BootGetAppInfo(m_device, text32, &odm), DEV_OK);
  EXPECT_EQ(static_cast<std::uint32_t>(odm), 254u);
  EXPECT_EQ(std::string(text32), std::string(31, 'z'));
}

// The signatures are swapped: each reply has the right size and a signature that is valid for the
// other request. The commands must compare with their own signature before they write anything to
// the caller.
TEST_F(BootCommands, WrongSignatureLeavesEveryBufferUntouched) {
  m_sim->SetReplyOverride(BOOT_REQ_GET_DEVICE_INFO,
                          DeviceInfoBytes(APP_INFO_SIGNATURE, "hello", "v1"));
  m_sim->SetReplyOverride(BOOT_REQ_GET_APP_INFO, AppInfoBytes(DEVICE_INFO_SIGNATURE, 3, "app"));
  char text32[32];
  char text8[8];
  std::memset(text32, 'x', sizeof text32);
  std::memset(text8, 'x', sizeof text8);
  DeviceODMType odm = static_cast<DeviceODMType>(77);
  EXPECT_EQ(BootGetDeviceInfo(m_device, text32, text8), BOOT_BAD_SIGNATURE);
  EXPECT_EQ(BootGetAppInfo(m_device, text32, &odm), BOOT_BAD_SIGNATURE);
  // Compared with an explicit length, since the untouched buffers contain no terminator.
  EXPECT_EQ(std::string(text32, 32), std::string(32, 'x'));
  EXPECT_EQ(std::string(text8, 8), std::string(8, 'x'));
  EXPECT_EQ(static_cast<std::uint32_t>(odm), 77u);
}

// Each output pointer is tried on its own, so a check of just one of them would not pass. A null
// device gives the same status.
TEST_F(BootCommands, InfoRequestsRefuseNullBuffersBeforeTheWire) {
  char text32[32];
  char text8[8];
  DeviceODMType odm{};
  EXPECT_EQ(BootGetDeviceInfo(m_device, nullptr, text8), DEV_BAD_PARAMETER);
  EXPECT_EQ(BootGetDeviceInfo(m_device, text32, nullptr), DEV_BAD_PARAMETER);
  EXPECT_EQ(BootGetAppInfo(m_device, nullptr, &odm), DEV_BAD_PARAMETER);
  EXPECT_EQ(BootGetAppInfo(m_device, text32, nullptr), DEV_BAD_PARAMETER);
  EXPECT_EQ(BootGetDeviceInfo(nullptr, text32, text8), DEV_BAD_PARAMETER);
  EXPECT_TRUE(m_sim->Log().empty());
}

TEST_F(BootCommands, RequestsOnAClosedDeviceAreRefused) {
  // Keeps the old pointer value for the calls below; it is no longer in the registry and is
  // refused there, which gives DEV_BAD_PARAMETER and not DEV_NOT_OPEN.
  CDfuDevice* closed = m_device;
  DeviceClose(m_device);
  // Keeps TearDown from closing the same handle a second time.
  m_device = nullptr;
  std::uint8_t status = 0;
  ProductReply product{};
  const std::uint8_t info[BOOT_SECTION_INFO_SIZE] = {};
  EXPECT_EQ(BootGetStatus(closed, &status), DEV_BAD_PARAMETER);
  EXPECT_EQ(BootGetProduct(closed, &product), DEV_BAD_PARAMETER);
  EXPECT_EQ(BootSendSectionInfo(closed, info), DEV_BAD_PARAMETER);
  EXPECT_TRUE(m_sim->Log().empty());
}

}  // namespace
}  // namespace velora::test
