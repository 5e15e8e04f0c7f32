// The bootloader requests as the device answers them: descriptors, reply layouts, flash
// semantics of erase, write and status, and the requests the device refuses.
#include <gtest/gtest.h>

#include <string>

#include "SimTestSupport.h"
#include "tests/support/files/TestNames.h"

namespace velora::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a fixed-width text field, stopping at the first NUL or after field bytes, so a text
// without a terminator cannot run into the next field. The at() call throws if the reply is
// shorter than the field, which fails the test instead of reading past the end.
std::string TextAt(const Bytes& reply, std::size_t at, std::size_t field) {
  std::string text;
  for (std::size_t i = at; i < at + field && reply.at(i) != 0; ++i)
    text += static_cast<char>(reply[i]);
  return text;
}

using SimDescriptors = SimTest;

TEST_F(SimDescriptors, DeviceDescriptorIs18BytesWithTheConfigurationCountLast) {
  SimPort port(L"sim:configs=3");
  ASSERT_TRUE(port.IsOpen());
  const Transfer t = port.Raw(IOCTL_GET_DEVICE_DESCRIPTOR, {}, 18);
  ASSERT_EQ(t.error, 0u);
  ASSERT_EQ(t.returned, 18u);
  EXPECT_EQ(t.reply[0], 18);  // bLength
  EXPECT_EQ(t.reply[1], 1);   // device descriptor
  EXPECT_EQ(t.reply[17], 3);
}

TEST_F(SimDescriptors, DeviceDescriptorRequestIsCheckedLikeADriverWould) {
  SimPort port(L"sim:");
  // The request takes no input, so even one byte is refused. The output buffer must hold all 18
  // bytes: 17 is an error here, whereas a configuration descriptor is clipped to fit.
  EXPECT_EQ(port.Raw(IOCTL_GET_DEVICE_DESCRIPTOR, {0}, 18).error, SIM_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(port.Raw(IOCTL_GET_DEVICE_DESCRIPTOR, {}, 17).error, SIM_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(port.Raw(0x222010, {}, 18).error, SIM_ERROR_INVALID_FUNCTION);
}

TEST_F(SimDescriptors, ConfigurationDescriptorPerIndexAndNoneBeyond) {
  SimPort port(L"sim:configs=2");
  for (std::uint8_t index = 0; index < 2; ++index) {
    // The buffer is larger than the descriptor, so the returned count is its full length and can
    // be compared with wTotalLength, which is stored low byte first.
    const Transfer t = port.Raw(IOCTL_GET_CONFIG_DESCRIPTOR, {index}, 512);
    ASSERT_EQ(t.error, 0u);
    ASSERT_GE(t.returned, 9u);
    EXPECT_LT(t.returned, 512u);
    EXPECT_EQ(t.reply[0], 9);  // bLength
    EXPECT_EQ(t.reply[1], 2);  // configuration descriptor
    EXPECT_EQ(t.reply[2] | (t.reply[3] << 8), static_cast<int>(t.returned));  // wTotalLength
    // The index asked for counts from 0, but the configuration value counts from 1.
    EXPECT_EQ(t.reply[5], index + 1);                                         // bConfigurationValue
  }
  EXPECT_EQ(port.Raw(IOCTL_GET_CONFIG_DESCRIPTOR, {2}, 512).error, SIM_ERROR_GEN_FAILURE);
  // The input must be exactly one index byte.
  EXPECT_EQ(port.Raw(IOCTL_GET_CONFIG_DESCRIPTOR, {0, 0}, 512).error, SIM_ERROR_INVALID_PARAMETER);
  // A short buffer is not an error here: the reply is cut to its size. The first 4 bytes already
  // include wTotalLength, which is how a host learns the size to ask for next.
  const Transfer clipped = port.Raw(IOCTL_GET_CONFIG_DESCRIPTOR, {0}, 4);
  EXPECT_EQ(clipped.error, 0u);
  EXPECT_EQ(clipped.returned, 4u);
}

// A device without configurations still answers the device descriptor, with a count of 0, and
// index 0 is then already beyond the end.
TEST_F(SimDescriptors, NoConfigurations) {
  SimPort port(L"sim:configs=0");
  EXPECT_EQ(port.Raw(IOCTL_GET_DEVICE_DESCRIPTOR, {}, 18).reply.at(17), 0);
  EXPECT_EQ(port.Raw(IOCTL_GET_CONFIG_DESCRIPTOR, {0}, 512).error, SIM_ERROR_GEN_FAILURE);
}

using SimReplies = SimTest;

TEST_F(SimReplies, ProductReplyDefaults) {
  SimPort port(L"sim:");
  const Transfer t = port.In(2, 20);
  ASSERT_EQ(t.error, 0u);
  ASSERT_EQ(t.returned, 20u);
  EXPECT_EQ(GetLe32(t.reply, 0), 0xAABB0011u);
  EXPECT_EQ(GetLe32(t.reply, 8), 4u);
  EXPECT_EQ(GetLe32(t.reply, 16), 4u);
}

TEST_F(SimReplies, ProductReplyCarriesTheSettings) {
  // The two block sizes differ from each other, so swapped fields would show, and the product
  // value has four different bytes, so a wrong byte order would too.
  SimPort port(L"sim:product=0x01020304,block1=8,block2=64");
  const Transfer t = port.In(2, 20);
  ASSERT_EQ(t.returned, 20u);
  EXPECT_EQ(t.reply[0], 0x04);  // little-endian
  EXPECT_EQ(GetLe32(t.reply, 0), 0x01020304u);
  EXPECT_EQ(GetLe32(t.reply, 8), 8u);
  EXPECT_EQ(GetLe32(t.reply, 16), 64u);
  // The words the host does not read differ from the block sizes, so misplaced reads show.
  EXPECT_NE(GetLe32(t.reply, 4), 8u);
  EXPECT_NE(GetLe32(t.reply, 12), 64u);
}

// The 44 bytes are a 4-byte word, a 32-byte text at offset 4 and an 8-byte text at offset 36.
// "Board one" has 9 characters, so its terminator is at 4 + 9 = 13.
TEST_F(SimReplies, DeviceInfoReply) {
  SimPort port(L"sim:info1=Board one,info2=rev B");
  const Transfer t = port.In(9, 44);
  ASSERT_EQ(t.returned, 44u);
  EXPECT_EQ(GetLe32(t.reply, 0), 0x5B5A5B5Au);
  EXPECT_EQ(TextAt(t.reply, 4, 32), "Board one");
  EXPECT_EQ(TextAt(t.reply, 36, 8), "rev B");
  EXPECT_EQ(t.reply[4 + 9], 0);
  EXPECT_EQ(t.reply[36 + 5], 0);
}

TEST_F(SimReplies, DeviceInfoTextsFillingTheirFieldsKeepTheirNul) {
  // The texts have 31 and 7 characters, the longest that leave room for a NUL in fields of 32 and
  // 8 bytes. The terminators therefore fall on the last byte of each field, at 4 + 31 = 35 and 36
  // + 7 = 43.
  SimPort port(L"sim:info1=0123456789012345678901234567890,info2=1234567");
  const Transfer t = port.In(9, 44);
  ASSERT_EQ(t.returned, 44u);
  EXPECT_EQ(TextAt(t.reply, 4, 32), "0123456789012345678901234567890");
  EXPECT_EQ(t.reply[35], 0);
  EXPECT_EQ(TextAt(t.reply, 36, 8), "1234567");
  EXPECT_EQ(t.reply[43], 0);
}

TEST_F(SimReplies, AppInfoReply) {
  SimPort port(L"sim:app=demo-app 1.0,odm=7");
  // The layout is 8 leading bytes, with the odm setting in byte 5, followed by a 32-byte text, 40
  // bytes in all.
  const Transfer t = port.In(11, 40);
  ASSERT_EQ(t.returned, 40u);
  EXPECT_EQ(GetLe32(t.reply, 0), 0x675429ABu);
  EXPECT_EQ(t.reply[5], 7);
  EXPECT_EQ(TextAt(t.reply, 8, 32), "demo-app 1.0");
}

TEST_F(SimReplies, StatusStartsAtZero) {
  SimPort port(L"sim:");
  const Transfer t = port.In(1, 1);
  ASSERT_EQ(t.error, 0u);
  ASSERT_EQ(t.returned, 1u);
  EXPECT_EQ(t.reply[0], 0);
}

TEST_F(SimReplies, OverrideReplacesTheReplyAtTheHostsLength) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  device->SetReplyOverride(9, {1, 2, 3});
  Transfer t = port.In(9, 44);
  ASSERT_EQ(t.returned, 44u);
  EXPECT_EQ(t.reply[0], 1);
  EXPECT_EQ(t.reply[2], 3);
  EXPECT_EQ(t.reply[3], 0);  // padded
  EXPECT_EQ(t.reply[43], 0);

  device->SetReplyOverride(9, Bytes(50, 0x41));
  t = port.In(9, 44);
  EXPECT_EQ(t.returned, 44u);  // cut to the host's length

  // An empty override removes the earlier one, so the built-in reply comes back instead of 44 zero
  // bytes.
  device->SetReplyOverride(9, {});
  EXPECT_EQ(GetLe32(port.In(9, 44).reply, 0), 0x5B5A5B5Au);
}

// Requests the device stalls: the driver reports the failure and no data moves.
struct Refused {
  const char* name;
  bool deviceToHost;
  std::uint8_t request;
  // For erase and write, the high byte of value is the area type, its low byte is address bits 16
  // to 23, and index holds the low 16 bits.
  std::uint16_t value;
  std::uint16_t index;
  // Only one of payload and length is used per row, chosen by deviceToHost. The other is ignored.
  Bytes payload;         // host-to-device
  std::uint32_t length;  // device-to-host
};

class SimRefused : public SimTest, public ::testing::WithParamInterface<Refused> {};

// Puts the device into a state where both a flash change and a status change would show, sends the
// refused request, then compares both with what they were before. Each row runs against this same
// prepared state.
TEST_P(SimRefused, StallsWithoutSideEffects) {
  const Refused& r = GetParam();
  const std::wstring path = L"sim:block1=4,block2=8";
  SimPort port(path);
  const std::shared_ptr<SimDevice> device = FindDevice(path);
  // The fill covers the first and last 64 KiB of both areas, where the addresses in the table lie.
  // 0x5A is neither erased nor zero, so a stray erase or a write of zeros would alter it. A row
  // aimed at another address needs its range added here and in the snapshot.
  for (std::uint8_t area = 1; area <= 2; ++area) {
    device->WriteFlash(area, 0, Bytes(0x10000, 0x5A));
    device->WriteFlash(area, 0xFF0000, Bytes(0x10000, 0x5A));
  }
  // Writing over the unerased 0x5A leaves a failure status behind. With a status of 0, a refused
  // request that wrongly reset it would go unnoticed.
  ASSERT_EQ(port.Write(1, 0, {0x00}).error, 0u);
  ASSERT_EQ(port.Status(), SIM_STATUS_NOT_ERASED);
  const auto snapshot = [&] {
    Bytes all;
    for (std::uint8_t area = 1; area <= 2; ++area) {
      for (const std::uint32_t at : {0u, 0xFF0000u}) {
        const Bytes part = device->ReadFlash(area, at, 0x10000);
        all.insert(all.end(), part.begin(), part.end());
      }
    }
    return all;
  };
  // Taken after the preparing write, since that write has already changed byte 0 of area 1.
  const Bytes before = snapshot();

  const Transfer t = r.deviceToHost ? port.Control(true, r.request, r.value, r.index, r.length)
                                    : port.Out(r.request, r.value, r.index, r.payload);
  EXPECT_EQ(t.error, SIM_ERROR_GEN_FAILURE) << r.name;
  EXPECT_EQ(t.returned, 0u) << r.name;
  EXPECT_EQ(port.Status(), SIM_STATUS_NOT_ERASED) << r.name;  // a stalled request leaves it alone
  EXPECT_TRUE(snapshot() == before) << r.name;
}

// Erase payloads are a 4-byte little-endian count, so {0x01, 0x10, 0, 0} is 0x1001 = 4097, one
// above the limit. Value 0x01FF with index 0xF001 is address 0xFFF001, and 0x1000 bytes from there
// end at 0x1000001, one past the 24-bit range. The block limits of 4096 and 8192 bytes come from
// block1=4 and block2=8 in the path used by the test, so the 4097 and 8193 rows must change with
// it.
const Refused REFUSED[] = {
    {"unknown request 4", false, 4, 0, 0, {1}, 0},
    {"unknown request 7 in", true, 7, 0, 0, {}, 4},
    {"unknown request 0", true, 0, 0, 0, {}, 1},
    {"status as host-to-device", false, 1, 0, 0, {0}, 0},
    {"status of 2 bytes", true, 1, 0, 0, {}, 2},
    {"status of 0 bytes", true, 1, 0, 0, {}, 0},
    {"status with a value", true, 1, 1, 0, {}, 1},
    {"product of 19 bytes", true, 2, 0, 0, {}, 19},
    {"product of 21 bytes", true, 2, 0, 0, {}, 21},
    {"device info of 40 bytes", true, 9, 0, 0, {}, 40},
    {"app info of 44 bytes", true, 11, 0, 0, {}, 44},
    {"app info with an index", true, 11, 0, 1, {}, 40},
    {"erase as device-to-host", true, 5, 0x0100, 0, {}, 4},
    {"erase count 0", false, 5, 0x0100, 0, {0, 0, 0, 0}, 0},
    {"erase count 4097", false, 5, 0x0100, 0, {0x01, 0x10, 0, 0}, 0},
    {"erase payload of 3 bytes", false, 5, 0x0100, 0, {0x10, 0, 0}, 0},
    {"erase payload of 5 bytes", false, 5, 0x0100, 0, {0x10, 0, 0, 0, 0}, 0},
    {"erase past the 24-bit end", false, 5, 0x01FF, 0xF001, {0x00, 0x10, 0, 0}, 0},
    {"erase of area 2 past the end", false, 5, 0x02FF, 0xFFFF, {0x02, 0, 0, 0}, 0},
    {"write of 0 bytes", false, 3, 0x0100, 0, {}, 0},
    {"write longer than area 1's block", false, 3, 0x0100, 0, Bytes(4097, 0), 0},
    {"write longer than area 2's block", false, 3, 0x0200, 0, Bytes(8193, 0), 0},
    {"write past the 24-bit end", false, 3, 0x01FF, 0xFFFF, {1, 2}, 0},
    {"write as device-to-host", true, 3, 0x0100, 0, {}, 4},
    {"section info of 15 bytes", false, 6, 0, 0, Bytes(15, 0), 0},
    {"section info with a value", false, 6, 1, 0, Bytes(16, 0), 0},
    {"section info as device-to-host", true, 6, 0, 0, {}, 16},
};

INSTANTIATE_TEST_SUITE_P(Table, SimRefused, ::testing::ValuesIn(REFUSED),
                         velora::test::NameOfCase());

using SimDriverChecks = SimTest;

TEST_F(SimDriverChecks, MalformedInputBlocksNeverReachTheDevice) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  // A well-formed status request: direction 1, request 1, length 1. The cases below each spoil one
  // thing about it, so a refusal can be traced to that one thing.
  TransferRequest header{URB_FUNCTION_CLASS_INTERFACE, 0, 1, 1, 0, 0, 0, 0, 1};
  Bytes block(sizeof header);
  std::memcpy(block.data(), &header, sizeof header);

  EXPECT_EQ(port.Raw(IOCTL_CONTROL_REQUEST, Bytes(19, 0), 1).error, SIM_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(port.Raw(IOCTL_CONTROL_REQUEST, block, 1).error,
            SIM_ERROR_INVALID_PARAMETER);  // 20, not 21
  // The input needs at least one byte after the 20-byte header, even for a request that sends no
  // data to the device.
  Bytes full = block;
  full.push_back(0);
  // The block is now acceptable, but the output buffer has no room for the one byte the header
  // asks for.
  EXPECT_EQ(port.Raw(IOCTL_CONTROL_REQUEST, full, 0).error, SIM_ERROR_INSUFFICIENT_BUFFER);
  Bytes wrongFunction = full;
  wrongFunction[0] = 9;
  EXPECT_EQ(port.Raw(IOCTL_CONTROL_REQUEST, wrongFunction, 1).error, SIM_ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(device->Log().empty());

  // The same block with enough room goes through and is logged, which shows that the refusals
  // above came from the parts changed.
  const Transfer ok = port.Raw(IOCTL_CONTROL_REQUEST, full, 1);
  EXPECT_EQ(ok.error, 0u);
  EXPECT_EQ(ok.returned, 1u);
  EXPECT_EQ(device->Log().size(), 1u);
}

TEST_F(SimDriverChecks, AnyDirectionOtherThanOneIsHostToDevice) {
  SimPort port(L"sim:");
  TransferRequest header{URB_FUNCTION_CLASS_INTERFACE, 0, 2, 6, 0, 0, 0, 0, 16};
  // The block is filled with 0xAB and the header is then copied over its front, leaving 16 payload
  // bytes that the log must give back unchanged.
  Bytes block(sizeof header + 16, 0xAB);
  std::memcpy(block.data(), &header, sizeof header);
  const Transfer t = port.Raw(IOCTL_CONTROL_REQUEST, block, 0);
  EXPECT_EQ(t.error, 0u);
  EXPECT_EQ(t.returned, 0u);
  const std::vector<ControlRecord> log = FindDevice(L"sim:")->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].deviceToHost);
  EXPECT_EQ(log[0].data, Bytes(16, 0xAB));
}

using SimFlashRequests = SimTest;

TEST_F(SimFlashRequests, EraseThenWriteStoresTheBytesAndReportsSuccess) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  // Flash starts out erased, so it is programmed first. Otherwise the erase would have nothing to
  // change and the check below would pass without it.
  device->WriteFlash(1, 0x1000, Bytes(16, 0x00));
  ASSERT_EQ(port.Erase(1, 0x1000, 16).error, 0u);
  EXPECT_EQ(port.Status(), 0);
  EXPECT_EQ(device->ReadFlash(1, 0x1000, 16), Bytes(16, 0xFF));

  const Bytes data = {1, 2, 3, 4};
  const Transfer t = port.Write(1, 0x1004, data);
  EXPECT_EQ(t.error, 0u);
  EXPECT_EQ(t.returned, 0u);
  EXPECT_EQ(port.Status(), 0);
  // The read starts one byte before the data and ends one byte after it, so a write that spilled
  // over either edge would show.
  EXPECT_EQ(device->ReadFlash(1, 0x1003, 6), (Bytes{0xFF, 1, 2, 3, 4, 0xFF}));
}

// Writing can only clear bits: 0xF0 & 0x3C = 0x30 and 0xFF & 0x0F = 0x0F. The second byte was
// erased and is stored as sent, but the unerased first byte is enough to make the whole write
// report failure.
TEST_F(SimFlashRequests, WritingUnerasedBytesAndsTheBitsAndFails) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  device->WriteFlash(2, 0x20, {0xF0, 0xFF});
  ASSERT_EQ(port.Write(2, 0x20, {0x3C, 0x0F}).error, 0u);  // the transfer itself succeeds
  EXPECT_EQ(port.Status(), SIM_STATUS_NOT_ERASED);
  EXPECT_EQ(port.Status(), SIM_STATUS_NOT_ERASED);  // reading the status does not clear it
  EXPECT_EQ(device->ReadFlash(2, 0x20, 2), (Bytes{0x30, 0x0F}));

  // The next erase or write reports on itself.
  ASSERT_EQ(port.Erase(2, 0x20, 2).error, 0u);
  EXPECT_EQ(port.Status(), 0);
  ASSERT_EQ(port.Write(2, 0x20, {0x00}).error, 0u);
  // The stored byte stays 0x00 because 0x00 & 0xFF = 0x00. What counts for the status is whether
  // the byte was erased before the write, not whether the bits could be programmed.
  ASSERT_EQ(port.Write(2, 0x20, {0xFF}).error, 0u);  // even 0xFF over a programmed byte fails
  EXPECT_EQ(port.Status(), SIM_STATUS_NOT_ERASED);
  // Section information also replaces the status, so it clears a failure left by an earlier write.
  ASSERT_EQ(port.Out(6, 0, 0, Bytes(16, 0x11)).error, 0u);  // section information
  EXPECT_EQ(port.Status(), 0);
}

TEST_F(SimFlashRequests, AddressIsAreaTypeAndTwentyFourBits) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  // value 0x0212, index 0x1000: area type 2, address 0x121000.
  ASSERT_EQ(port.Out(3, 0x0212, 0x1000, {0x5A}).error, 0u);
  EXPECT_EQ(device->ReadFlash(2, 0x121000, 1), Bytes{0x5A});
  // These two reads catch a write that ignored the area type or dropped the upper address bits.
  EXPECT_EQ(device->ReadFlash(1, 0x121000, 1), Bytes{0xFF});
  EXPECT_EQ(device->ReadFlash(2, 0x1000, 1), Bytes{0xFF});
}

TEST_F(SimFlashRequests, EraseCoversExactlyItsCountUpTo4096) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  // Programs 0xF000 to 0x101FF, which reaches past the end of both erases, so the first byte after
  // each one still reads 0x00.
  device->WriteFlash(1, 0xF000, Bytes(0x1200, 0x00));
  ASSERT_EQ(port.Out(5, 0x0100, 0xF000, {0x64, 0, 0, 0}).error, 0u);  // 100 bytes
  EXPECT_EQ(device->ReadFlash(1, 0xF000 + 99, 2), (Bytes{0xFF, 0x00}));
  // This range runs from 0xF100 to 0x100FF and so crosses 0x10000, where the address carries from
  // index into value.
  ASSERT_EQ(port.Erase(1, 0xF100, 4096).error, 0u);
  EXPECT_EQ(device->ReadFlash(1, 0xF100 + 4095, 2), (Bytes{0xFF, 0x00}));
  // The first erase ended at 0xF063 and the second began at 0xF100, so the byte just before the
  // second must be untouched.
  EXPECT_EQ(device->ReadFlash(1, 0xF0FF, 1), Bytes{0x00});
}

TEST_F(SimFlashRequests, WritesUpToTheAreasBlockSize) {
  // Block sizes are given in units of 1024 bytes. Area 3 has no setting here, and its limit is
  // 65536 bytes.
  SimPort port(L"sim:block1=1,block2=2");
  EXPECT_EQ(port.Write(1, 0, Bytes(1024, 0)).error, 0u);
  EXPECT_EQ(port.Write(1, 0x10000, Bytes(1025, 0)).error, SIM_ERROR_GEN_FAILURE);
  EXPECT_EQ(port.Write(2, 0, Bytes(2048, 0)).error, 0u);
  EXPECT_EQ(port.Write(3, 0, Bytes(65536, 0)).error, 0u);
  EXPECT_EQ(port.Write(3, 0x20000, Bytes(65537, 0)).error, SIM_ERROR_GEN_FAILURE);
  // 0xFFFFFF + 1 is exactly the end of the range, which is allowed. Two bytes from the same
  // address are refused.
  EXPECT_EQ(port.Write(1, 0xFFFFFF, {0x12}).error, 0u);  // the very last byte
}

TEST_F(SimFlashRequests, StorageIsSparse) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  EXPECT_EQ(device->StoredPages(), 0u);
  EXPECT_EQ(device->ReadFlash(7, 0xFFF000, 4096), Bytes(4096, 0xFF));
  EXPECT_EQ(device->StoredPages(), 0u);  // reading creates nothing

  ASSERT_EQ(port.Write(1, 0x000000, {0x01}).error, 0u);
  ASSERT_EQ(port.Write(2, 0xFFF000, {0x02}).error, 0u);
  // The two bytes fall at 0x800FFF and 0x801000, on different pages, so this write adds two pages
  // to the two already stored.
  ASSERT_EQ(port.Write(1, 0x800FFF, {0x03, 0x04}).error, 0u);  // crosses a page boundary
  EXPECT_EQ(device->StoredPages(), 4u);
  ASSERT_EQ(port.Write(1, 0x400000, Bytes(16, 0xFF)).error, 0u);  // all erased: nothing stored
  EXPECT_EQ(device->StoredPages(), 4u);

  ASSERT_EQ(port.Erase(1, 0x000000, 4096).error, 0u);
  EXPECT_EQ(device->StoredPages(), 3u);  // a wholly erased page is released
  // The erased byte was the only programmed one on its page, so the page is released although the
  // erase covered a single byte. Its neighbour at 0x801000 is on the next page and stays.
  ASSERT_EQ(port.Erase(1, 0x800FFF, 1).error, 0u);
  EXPECT_EQ(device->StoredPages(), 2u);
  EXPECT_EQ(device->ReadFlash(1, 0x801000, 1), Bytes{0x04});
}

// Direct access to flash has no error to return, so out-of-range bytes are dropped on writing and
// read as 0xFF. Bytes 1 and 2 land on the last two addresses. Bytes 3 and 4 do not wrap round to
// address 0: if reads and writes both wrapped, the reads here would return them.
TEST_F(SimFlashRequests, ReadAndWriteFlashBeyondTheRange) {
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  device->WriteFlash(1, 0xFFFFFE, {1, 2, 3, 4});  // bytes past 24 bits are dropped
  EXPECT_EQ(device->ReadFlash(1, 0xFFFFFE, 4), (Bytes{1, 2, 0xFF, 0xFF}));
  EXPECT_EQ(device->ReadFlash(1, 0x1000000, 2), (Bytes{0xFF, 0xFF}));
}

}  // namespace
}  // namespace velora::sim::test
