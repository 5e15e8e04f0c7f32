// Argument parsing and the small text helpers of the command line. Suite names start with
// "cli" so that `ctest -R cli` selects this suite.
#include <gtest/gtest.h>

#include <variant>

#include "cli/common/Numbers.h"
#include "cli/devices/DeviceText.h"
#include "cli/flash/ProgressBar.h"
#include "cli/pack/PackageBuilder.h"
#include "velora/upgrade.h"

namespace velora::cli {
namespace {

// Feeds fixed inputs to the command line's text helpers and compares the exact text or values they
// return; no velora process is started. Parsing comes first, then the making of device text
// printable, then progress output. The tests share no state, but within a progress test the order
// of calls matters: a ProgressBoard remembers what it has drawn, so what Update returns depends on
// the calls before it.
TEST(cliParseHexBytes, PairsOfDigitsUpToTheLimit) {
  // Empty text is a valid list of no bytes, which is different from the missing value that a
  // refusal gives.
  EXPECT_EQ(ParseHexBytes("", 16), std::vector<std::uint8_t>{});
  EXPECT_EQ(ParseHexBytes("00aBfF", 16), (std::vector<std::uint8_t>{0x00, 0xAB, 0xFF}));
  // The limit counts bytes, not digits: 32 digits make exactly 16 bytes and pass, 34 make 17 and
  // are refused.
  EXPECT_TRUE(ParseHexBytes(std::string(32, 'a'), 16).has_value());
  EXPECT_FALSE(ParseHexBytes(std::string(34, 'a'), 16).has_value());
  // Three digits would leave half a byte, so an odd count is refused rather than padded.
  EXPECT_FALSE(ParseHexBytes("abc", 16).has_value());
  EXPECT_FALSE(ParseHexBytes("zz", 16).has_value());
}

// One argument and its outcome. When ok is false only errorPart is compared, and the values
// between are fillers; when ok is true errorPart is not read.
struct SectionArgumentCase {
  const char* text;
  bool ok;
  std::uint32_t address;
  std::uint32_t area;
  const char* file;
  std::vector<std::uint8_t> infoPrefix;  // the rest of the 16 bytes must be zero
  const char* errorPart;                 // for refused arguments
};

TEST(cliSectionArgument, ParsesAddressAreaFileAndInfo) {
  // A file name may itself hold colons, so the text behind the last colon counts as section info
  // only if it is made of hex digits: "a:b.bin" stays a name, while "dir:beef" gives the file
  // "dir" and the info BE EF. A closing colon leaves the info empty, which keeps "a:beef" whole as
  // a name. 4294967296 is 2^32, one more than a 32-bit address can hold.
  const SectionArgumentCase cases[] = {
      {"0x000000:1:boot.bin:00112233445566778899aabbccddeeff",
       true,
       0,
       1,
       "boot.bin",
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
        0xFF},
       ""},
      {"0x010000:2:app.bin", true, 0x10000, 2, "app.bin", {}, ""},
      {"65536:0x3:/tmp/x/config.bin", true, 65536, 3, "/tmp/x/config.bin", {}, ""},
      {"0:1:app.bin:0102", true, 0, 1, "app.bin", {0x01, 0x02}, ""},
      {"0:1:a:b.bin", true, 0, 1, "a:b.bin", {}, ""},
      {"0:1:a:beef:", true, 0, 1, "a:beef", {}, ""},
      {"0:1:dir:beef", true, 0, 1, "dir", {0xBE, 0xEF}, ""},
      {"0x1G:1:a.bin", false, 0, 0, "", {}, "address '0x1G'"},
      {"4294967296:1:a.bin", false, 0, 0, "", {}, "address"},
      {"-1:1:a.bin", false, 0, 0, "", {}, "address"},
      {"0:x:a.bin", false, 0, 0, "", {}, "area type 'x'"},
      {"0:1", false, 0, 0, "", {}, "not ADDR:AREA:FILE"},
      {"0:1:", false, 0, 0, "", {}, "file name is missing"},
      {"0:1::00", false, 0, 0, "", {}, "file name is missing"},
      {"0:1:a.bin:123", false, 0, 0, "", {}, "section info '123'"},
      {"0:1:a.bin:00112233445566778899aabbccddeeff00", false, 0, 0, "", {}, "at most 32 digits"},
  };
  for (const SectionArgumentCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseSectionArgument(c.text);
    if (!c.ok) {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      EXPECT_NE(std::get<std::string>(parsed).find(c.errorPart), std::string::npos)
          << std::get<std::string>(parsed);
      // A refused argument holds no SectionArgument, so the checks below do not apply to it.
      continue;
    }
    // The streamed std::get runs only if the assertion fails; on success the variant holds no
    // string and the call would throw.
    ASSERT_TRUE(std::holds_alternative<SectionArgument>(parsed)) << std::get<std::string>(parsed);
    const SectionArgument& arg = std::get<SectionArgument>(parsed);
    EXPECT_EQ(arg.address, c.address);
    EXPECT_EQ(arg.areaType, c.area);
    EXPECT_EQ(arg.file.string(), c.file);
    // Starts as all zeros, so the info {0x01, 0x02} is also checked for 14 zero bytes behind it. A
    // prefix in the table must not be longer than this array, because std::copy does not check.
    std::array<std::uint8_t, SECTION_INFO_SIZE> info{};
    std::copy(c.infoPrefix.begin(), c.infoPrefix.end(), info.begin());
    EXPECT_EQ(arg.info, info);
  }
}

TEST(cliDeviceText, StopsAtNulAndEscapesControlCharacters) {
  // The NUL at index 5 ends the text although the size is 8, so the leftover "xy" must not show.
  const char plain[8] = {'r', 'e', 'v', ' ', 'B', 0, 'x', 'y'};
  EXPECT_EQ(PrintableDeviceText(plain, sizeof plain), "rev B");
  // With no NUL in the field, the size passed is the only thing that ends the reading.
  const char noNul[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(PrintableDeviceText(noNul, sizeof noNul), "abcd");
  const char control[] = "a\x1B[2Jb";
  EXPECT_EQ(PrintableDeviceText(control, sizeof control), "a\\x1B[2Jb");
  const char utf8[] = "\xE5\x9B\xBA";
  EXPECT_EQ(PrintableDeviceText(utf8, sizeof utf8), "\xE5\x9B\xBA");
  // In UTF-8 the byte E9 opens a three-byte sequence; here nothing continues it, so it is shown as
  // an escape.
  const char latin1[] = "caf\xE9";
  EXPECT_EQ(PrintableDeviceText(latin1, sizeof latin1), "caf\\xE9");
}

// Valid UTF-8 can still drive a terminal (C1 controls such as CSI U+009B) or make a line read
// differently from what it holds (bidirectional overrides and isolates).
TEST(cliDeviceText, EscapesC1ControlsAndBidirectionalOverrides) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x9B" and
  // "2Jb" in one piece would read the 2 as part of the escape. The last case holds U+00A0, U+202F
  // and U+206A, each the code point right after an escaped range, and catches a range that reaches
  // one too far.
  const Case cases[] = {
      {"CSI",
       "a\xC2\x9B"
       "2Jb",
       "a\\xC2\\x9B2Jb"},
      {"first and last C1", "\xC2\x80-\xC2\x9F", "\\xC2\\x80-\\xC2\\x9F"},
      {"right-to-left override",
       "ab\xE2\x80\xAE"
       "cd",
       "ab\\xE2\\x80\\xAEcd"},
      {"embeddings and overrides", "\xE2\x80\xAA\xE2\x80\xAD", "\\xE2\\x80\\xAA\\xE2\\x80\\xAD"},
      {"isolates", "\xE2\x81\xA6x\xE2\x81\xA9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"},
      {"neighbours stay", "\xC2\xA0\xE2\x80\xAF\xE2\x81\xAA", "\xC2\xA0\xE2\x80\xAF\xE2\x81\xAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrintableDeviceText(c.text.data(), c.text.size()), c.shown);
    EXPECT_EQ(PrintableText(c.text), c.shown);
  }
}

// A backslash is no control character: Windows paths and folders must stay usable as shown.
TEST(cliDeviceText, KeepsBackslashesSoShownPathsCanBeUsed) {
  const std::string path = "\\\\?\\usb#vid_1209&pid_0001#0042a7#{3fe809ab-fb91}";
  EXPECT_EQ(PrintableText(path), path);
  EXPECT_EQ(PrintableText("Z:\\data"), "Z:\\data");
  const char latin1[] = "C:\\caf\xE9";  // not UTF-8: only the byte above 0x7F is escaped
  EXPECT_EQ(PrintableDeviceText(latin1, sizeof latin1), "C:\\caf\\xE9");
}

// The fill rounds down and is held between empty and full, while the number is not: 57 % of 10
// cells is 5.7 and fills 5, and 250 fills all 10 yet still reads 250%.
TEST(cliProgressBar, FillsInProportionAndShowsTheValueAsSent) {
  EXPECT_EQ(RenderProgressBar(0, 10), "[..........]   0%");
  EXPECT_EQ(RenderProgressBar(57, 10), "[#####.....]  57%");
  EXPECT_EQ(RenderProgressBar(100, 10), "[##########] 100%");
  EXPECT_EQ(RenderProgressBar(-5, 10), "[..........]  -5%");
  EXPECT_EQ(RenderProgressBar(250, 10), "[##########] 250%");
}

TEST(cliProgressBoard, PlainAndJsonPrintAtMostOneLinePerTenPercent) {
  for (ProgressStyle style : {ProgressStyle::Plain, ProgressStyle::JsonLines}) {
    ProgressBoard board(style, {{"sim:a", "S1"}, {"sim:b", ""}});
    int lines = 0;
    for (int percent = 1; percent <= 100; ++percent) {
      for (std::size_t device : {0u, 1u}) {
        const std::string text = board.Update(device, percent);
        // An empty string means there is nothing to print for this update.
        if (text.empty()) continue;
        ++lines;
        EXPECT_NE(text.find(device == 0 ? "sim:a" : "sim:b"), std::string::npos) << text;
      }
    }
    EXPECT_EQ(lines, 2 * 11);  // 1 %, then each step of 10 % up to 100 %, per device
    EXPECT_EQ(board.Finish(0, "upgrade ok"), "");
    EXPECT_EQ(board.Close(), "");
  }
  ProgressBoard plain(ProgressStyle::Plain, {{"sim:a", ""}});
  // A first value is printed even off a step of ten; 58 lies in the same ten as 57 and prints
  // nothing.
  EXPECT_EQ(plain.Update(0, 57), "sim:a: 57%\n");
  EXPECT_EQ(plain.Update(0, 58), "");
  ProgressBoard json(ProgressStyle::JsonLines, {{"sim:a", ""}});
  EXPECT_EQ(json.Update(0, 57),
            "{\"schema\":1,\"event\":\"progress\",\"device\":\"sim:a\",\"percent\":57}\n");
}

TEST(cliProgressBoard, LiveRedrawsEveryDevicesLineInPlace) {
  ProgressBoard one(ProgressStyle::Live, {{"sim:a", ""}});
  EXPECT_EQ(one.Update(0, 10).substr(0, 1), "\r");
  // The same percentage again changes nothing on the line, so no redraw is sent.
  EXPECT_EQ(one.Update(0, 10), "");
  EXPECT_EQ(one.Close(), "\n");

  ProgressBoard three(ProgressStyle::Live, {{"sim:a", "S1"}, {"sim:b", "S2"}, {"sim:c", "S3"}});
  const std::string first = three.Update(1, 50);
  // The first escape sequence found must be the one that erases a line; a cursor movement before
  // it would overwrite output printed earlier.
  EXPECT_EQ(first.find("\x1b["), first.find("\x1b[2K")) << "the first drawing moves no cursor up";
  const std::string second = three.Update(1, 60);
  // Three devices take three lines and the cursor rests on the last, so two lines up is the first.
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(second.rfind("\x1b[2A", 0), 0u) << "later drawings start two lines up";
  EXPECT_NE(second.find("sim:b S2 ["), std::string::npos);
  EXPECT_NE(three.Finish(2, "erase flash fail!").find("erase flash fail!"), std::string::npos);
  EXPECT_EQ(three.Close(), "\n");
  EXPECT_EQ(three.Update(0, 70), "") << "nothing after Close";

  // A line wider than the terminal would wrap and break the redrawing: the path gives way.
  const std::string longPath =
      "sim:image1=/a/very/long/folder/name/that/goes/on/and/on/flash-0017.img";
  ProgressBoard narrow(ProgressStyle::Live, {{longPath, "S17"}, {"sim:b", ""}}, 60);
  const std::string drawn = narrow.Update(0, 50);
  for (const std::string& line :
       {drawn.substr(0, drawn.find('\n')), drawn.substr(drawn.find('\n') + 1)}) {
    // Skips the four characters of the erase sequence, which take no column on the screen. The
    // limit of 59 leaves the last of the 60 columns free.
    const std::string visible = line.substr(line.find("\x1b[2K") + 4);
    EXPECT_LE(visible.size(), 59u) << visible;
  }
  // The path is shortened from the front: its end and the serial, which tell boards apart, remain.
  EXPECT_NE(drawn.find("flash-0017.img S17 ["), std::string::npos) << drawn;

  ProgressBoard hidden(ProgressStyle::Hidden, {{"sim:a", ""}});
  EXPECT_EQ(hidden.Update(0, 50), "");
  EXPECT_EQ(hidden.Close(), "");
}

}  // namespace
}  // namespace velora::cli
