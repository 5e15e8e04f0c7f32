// The "sim:" path settings: every key, number forms, and the paths that must not open.
#include <gtest/gtest.h>

#include <string>

#include "sim/SimSettings.h"
#include "sim/Simulator.h"
#include "tests/support/files/TestNames.h"

namespace velora::sim {
namespace {

// Only upper limits are checked for the three default texts, so their wording may change freely as
// long as it still fits the fields.
TEST(SimSettings, BarePrefixGivesTheDefaults) {
  const std::optional<SimSettings> settings = ParseSimPath(L"sim:");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->productId, 0xAABB0011u);
  EXPECT_EQ(settings->blockKiB1, 4u);
  EXPECT_EQ(settings->blockKiB2, 4u);
  EXPECT_EQ(settings->configs, 1);
  EXPECT_EQ(settings->odm, 0);
  EXPECT_FALSE(settings->unplugAfter);
  EXPECT_EQ(settings->eraseDelayUs, 0u);
  EXPECT_EQ(settings->writeDelayUs, 0u);
  EXPECT_TRUE(settings->image1.empty());
  EXPECT_TRUE(settings->logFile.empty());
  EXPECT_LE(settings->info1.size(), SIM_INFO1_MAX);
  EXPECT_LE(settings->info2.size(), SIM_INFO2_MAX);
  EXPECT_LE(settings->appText.size(), SIM_APP_MAX);
}

// The numbers differ from the defaults in the test above, so a key that is accepted but then
// ignored shows up here. The path also mixes decimal with both hex prefixes: block2=0x10 gives 16
// and write_delay_us=0X20 gives 32.
TEST(SimSettings, EveryKeyIsApplied) {
  const std::optional<SimSettings> s = ParseSimPath(
      L"sim:product=0x12345678,block1=8,block2=0x10,info1=Board one,info2=rev B,app=app 2.0,"
      L"odm=255,image1=a.img,image2=dir/b=c.img,log=l.txt,unplug=7,configs=3,"
      L"erase_delay_us=100,write_delay_us=0X20");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->productId, 0x12345678u);
  EXPECT_EQ(s->blockKiB1, 8u);
  EXPECT_EQ(s->blockKiB2, 16u);
  EXPECT_EQ(s->info1, "Board one");
  EXPECT_EQ(s->info2, "rev B");
  EXPECT_EQ(s->appText, "app 2.0");
  // 255 is the largest value accepted; 256 is among the refused paths below.
  EXPECT_EQ(s->odm, 255);
  EXPECT_EQ(s->image1, L"a.img");
  EXPECT_EQ(s->image2, L"dir/b=c.img");  // only the first '=' separates key and value
  EXPECT_EQ(s->logFile, L"l.txt");
  ASSERT_TRUE(s->unplugAfter);
  EXPECT_EQ(*s->unplugAfter, 7u);
  EXPECT_EQ(s->configs, 3);
  EXPECT_EQ(s->eraseDelayUs, 100u);
  EXPECT_EQ(s->writeDelayUs, 0x20u);
}

// The dialog's device list stores interface paths in upper case.
TEST(SimSettings, PrefixAndKeysIgnoreCase) {
  // Case is ignored in the prefix, the keys and the hex marker, but a text value keeps the case it
  // was given, so INFO1=BOARD stays "BOARD".
  const std::optional<SimSettings> s =
      ParseSimPath(L"SIM:PRODUCT=0XAABB0012,Block1=8,ERASE_DELAY_US=2000,INFO1=BOARD");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->productId, 0xAABB0012u);
  EXPECT_EQ(s->blockKiB1, 8u);
  EXPECT_EQ(s->eraseDelayUs, 2000u);
  EXPECT_EQ(s->info1, "BOARD");
  EXPECT_TRUE(IsSimPath(L"Sim:"));
  EXPECT_FALSE(IsSimPath(L"sim"));
  // The prefix counts only at the very start of the path.
  EXPECT_FALSE(IsSimPath(L"usb#sim:"));
}

// Limits are counted in UTF-8 bytes, not characters. 31 and 7 bytes are the longest info1 and
// info2 that parse, and one byte more is refused in BAD_PATHS. The app text has two characters but
// takes five bytes, two for the first and three for the second.
TEST(SimSettings, TextsAreUtf8AndMayFillTheirField) {
  const std::optional<SimSettings> s =
      ParseSimPath(L"sim:info1=0123456789012345678901234567890,info2=1234567,app=\u00e9\u4e2d");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->info1.size(), 31u);
  EXPECT_EQ(s->info2.size(), 7u);
  EXPECT_EQ(s->appText, "\xc3\xa9\xe4\xb8\xad");
}

// An empty value is valid for a text only; empty numbers and empty file names are in the refused
// table.
TEST(SimSettings, EmptyTextsAreAllowed) {
  const std::optional<SimSettings> s = ParseSimPath(L"sim:info1=,info2=,app=");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->info1, "");
  EXPECT_EQ(s->info2, "");
  EXPECT_EQ(s->appText, "");
}

// The reason is printed when a check fails and is also turned into the name of the test case, so
// it has to stay distinct from row to row.
struct BadPath {
  const wchar_t* path;
  const char* why;
};

class SimSettingsRefused : public ::testing::TestWithParam<BadPath> {};

// A malformed path must be turned down alike by the parser, the device lookup and the open call.
TEST_P(SimSettingsRefused, DoesNotParseAndDoesNotOpen) {
  const BadPath& bad = GetParam();
  EXPECT_FALSE(ParseSimPath(bad.path)) << bad.why;
  EXPECT_EQ(FindDevice(bad.path), nullptr) << bad.why;
  // Starts at 0 so that the last check proves OpenInterface stored the error itself.
  std::uint32_t error = 0;
  EXPECT_EQ(OpenInterface(bad.path, &error), nullptr) << bad.why;
  EXPECT_EQ(error, SIM_ERROR_INVALID_NAME) << bad.why;
}

// Several rows sit just past a limit. 4294967296 is 2^32, one more than 32 bits hold;
// block1=4194304 is in KiB, and times 1024 it is again 2^32 bytes; four two-byte characters make
// the 8 bytes that info2 cannot take.
const BadPath BAD_PATHS[] = {
    {L"", "no prefix"},
    {L"sim", "prefix without colon"},
    {L"sim:,", "empty item"},
    {L"sim:product=1,", "trailing comma"},
    {L"sim:product", "item without '='"},
    {L"sim:=5", "empty key"},
    {L"sim:colour=red", "unknown key"},
    {L"sim:Product=1,PRODUCT=2", "repeated key in another case"},
    {L"sim:product=1,product=2", "repeated key"},
    {L"sim:product=", "empty number"},
    {L"sim:product=0x", "hex prefix without digits"},
    {L"sim:product=12a", "stray letter"},
    {L"sim:product=-1", "negative"},
    {L"sim:product= 1", "space in a number"},
    {L"sim:product=0x100000000", "product beyond 32 bits"},
    {L"sim:product=4294967296", "decimal beyond 32 bits"},
    {L"sim:block1=4194304", "block bytes beyond 32 bits"},
    {L"sim:odm=256", "odm beyond a byte"},
    {L"sim:configs=256", "configs beyond a byte"},
    {L"sim:unplug=x", "malformed unplug"},
    {L"sim:erase_delay_us=1.5", "fraction"},
    {L"sim:info1=01234567890123456789012345678901", "info1 of 32 bytes"},
    {L"sim:info2=12345678", "info2 of 8 bytes"},
    {L"sim:app=01234567890123456789012345678901", "app text of 32 bytes"},
    {L"sim:info2=\u00e9\u00e9\u00e9\u00e9", "info2 of 8 UTF-8 bytes"},
    {L"sim:image1=", "empty image1 file name"},
    {L"sim:image2=", "empty image2 file name"},
    {L"sim:log=", "empty log file name"},
};

INSTANTIATE_TEST_SUITE_P(Table, SimSettingsRefused, ::testing::ValuesIn(BAD_PATHS),
                         [](const auto& param) { return velora::test::TestName(param.param.why); });

}  // namespace
}  // namespace velora::sim
