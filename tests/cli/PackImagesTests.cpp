// velora pack with --elf and --hex: the same package as the equivalent raw sections, the inputs
// kept in command-line order, gaps filled on request, and inputs that share addresses refused
// with both named and nothing written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/pack/PackImages.h"
#include "tests/support/VeloraProcess.h"
#include "tests/support/files/ElfBytes.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"
#include "tests/support/files/TestNames.h"

namespace velora::cli {
namespace {

using test::ReadBytes;
using test::RunVelora;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// Intel HEX of `data` from `address` on: a linear address record, then records of 16 bytes.
std::string HexOf(std::uint32_t address, const Bytes& data) {
  // The finished text has one record to a line. Its first line is the address record (data must
  // not be empty for that), so data starts on the second, which the line numbers in the clash
  // messages rely on. Empty data gives just the end record.
  std::string text;
  // Builds one record as bytes first, because the checksum covers count, offset, type and data
  // alike, then prints them as hex after the colon. The offset goes high byte first.
  auto record = [&](std::uint8_t type, std::uint16_t offset, const std::uint8_t* bytes,
                    std::size_t count) {
    Bytes all = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(offset >> 8),
                 static_cast<std::uint8_t>(offset), type};
    all.insert(all.end(), bytes, bytes + count);
    // The checksum is the two's complement of the byte sum modulo 256, so a whole record adds up
    // to zero. For the end record the sum is 0x01 and the checksum 0xFF; a sum of zero gives
    // 0x100, which the cast brings back to 0.
    std::uint8_t sum = 0;
    for (std::uint8_t b : all) sum = static_cast<std::uint8_t>(sum + b);
    all.push_back(static_cast<std::uint8_t>(0x100 - sum));
    text += ":";
    // Two digits and the terminator that snprintf writes.
    char digits[3];
    for (std::uint8_t b : all) {
      std::snprintf(digits, sizeof digits, "%02X", b);
      text += digits;
    }
    text += "\n";
  };
  // No upper half of a 32-bit address can equal this value, as the largest is 0xFFFF, so the first
  // pass through the loop writes an address record even for addresses below 64 KiB.
  std::uint32_t upper = 0xFFFFFFFF;
  for (std::size_t i = 0; i < data.size(); i += 16) {
    const std::uint32_t at = address + static_cast<std::uint32_t>(i);
    // Only the start of a record is looked at, and a record is not split at a 64 KiB boundary.
    // From 0x0FFF8 the first one covers 0x0FFF8-0x10007, so the reader has to count on past offset
    // 0xFFFF; the next starts at 0x10008 and gets a new address record.
    if (at >> 16 != upper) {
      upper = at >> 16;
      const std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8),
                                    static_cast<std::uint8_t>(upper)};
      record(4, 0, base, 2);
    }
    // The cast keeps the low 16 bits, the upper half being in the address record. The last record
    // takes what is left: 700 bytes make 43 records of 16 and one of 12.
    record(0, static_cast<std::uint16_t>(at), data.data() + i,
           std::min<std::size_t>(16, data.size() - i));
  }
  // The end record has no data; inserting the empty range from nullptr to nullptr adds nothing.
  record(1, 0, nullptr, 0);
  return text;
}

// GoogleTest constructs the fixture anew for each test, so the files one test writes go into its
// own ScratchFolder object.
class cliPackImages : public ::testing::Test {
 protected:
  std::string Path(const char* name) { return (dir / name).string(); }
  void WriteText(const char* name, const std::string& text) {
    WriteBytes(dir / name, Bytes(text.begin(), text.end()));
  }
  test::ScratchFolder dir;
};

// Packs the same content twice, once from images and once from raw sections worked out by hand,
// and compares the two packages byte for byte. The inputs are neither in address order nor grouped
// by option, so sorting either way would show.
TEST_F(cliPackImages, SamePackageAsTheEquivalentRawSectionsInCommandLineOrder) {
  const Bytes code = test::PatternBytes(3000, 1);
  const Bytes initialised = test::PatternBytes(100, 2);
  const Bytes table = test::PatternBytes(64, 3);
  const Bytes boot = test::PatternBytes(700, 4);
  const Bytes config = test::PatternBytes(32, 5);
  // Code and its initialised data touch in flash (one section); the table lies apart.
  WriteBytes(dir / "app.elf", test::MakeElf({{.paddr = 0x10000, .data = code},
                                             {.paddr = 0x40000, .data = table},
                                             {.paddr = 0x10000 + 3000,
                                              .data = initialised,
                                              .vaddr = 0x20000000,
                                              .extraMemory = 64}}));
  WriteText("boot.hex", HexOf(0x0FFF8, boot));  // crosses a 64 KiB boundary
  WriteBytes(dir / "config.bin", config);
  // The initialised data starts at 0x10000 + 3000, right behind the code, although the ELF lists
  // the table between them: joining goes by physical address, not by segment order. Neither the
  // virtual address 0x20000000 nor the 64 bytes of extra memory show up in the expected 3100
  // bytes.
  Bytes codeAndData = code;
  codeAndData.insert(codeAndData.end(), initialised.begin(), initialised.end());
  WriteBytes(dir / "code-and-data.bin", codeAndData);
  WriteBytes(dir / "table.bin", table);
  WriteBytes(dir / "boot.bin", boot);

  const auto images =
      RunVelora({"pack", "--product", "0xAABB0011", "-o", Path("images.pkg"), "--hex",
                 Path("boot.hex") + ":2", "--section", "0xF0000:3:" + Path("config.bin"), "--elf",
                 Path("app.elf") + ":1:A1B2"});
  ASSERT_EQ(images.exitCode, 0) << images.err;
  // Four sections come from three inputs, since the ELF yields two. The size is 16 bytes of
  // package header, 32 for each section header and the data: 16 + 128 + 700 + 32 + 3100 + 64 =
  // 4040.
  EXPECT_EQ(images.out, "wrote " + Path("images.pkg") + ": product 0xAABB0011, 4 sections, " +
                            std::to_string(16 + 4 * 32 + 700 + 32 + 3100 + 64) + " bytes\n");
  // The info A1B2 given once for the ELF is repeated here for both of its sections. The boot data
  // runs from 0x0FFF8 to 0x102B3 and so reaches into the code at 0x10000; that is accepted because
  // their area types, 2 and 1, differ.
  const auto raw =
      RunVelora({"pack", "--product", "0xAABB0011", "-o", Path("raw.pkg"), "--section",
                 "0x0FFF8:2:" + Path("boot.bin"), "--section", "0xF0000:3:" + Path("config.bin"),
                 "--section", "0x10000:1:" + Path("code-and-data.bin") + ":A1B2", "--section",
                 "0x40000:1:" + Path("table.bin") + ":A1B2"});
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_EQ(ReadBytes(dir / "images.pkg"), ReadBytes(dir / "raw.pkg"));
}

TEST_F(cliPackImages, FillMakesOneSectionOfAnImage) {
  // 1 2 3 at 0x100, 4 5 at 0x108.
  WriteText("app.hex", ":03010000010203F6\n:020108000405EC\n:00000001FF\n");
  // The gap is 0x103-0x107, five bytes of the fill value, which makes one section of 3 + 5 + 2 =
  // 10 bytes.
  WriteBytes(dir / "filled.bin", {1, 2, 3, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 4, 5});

  const auto filled = RunVelora({"pack", "--product", "1", "-o", Path("filled.pkg"), "--fill",
                                 "0xA5", "--hex", Path("app.hex") + ":1"});
  ASSERT_EQ(filled.exitCode, 0) << filled.err;
  const auto raw = RunVelora({"pack", "--product", "1", "-o", Path("raw.pkg"), "--section",
                              "0x100:1:" + Path("filled.bin")});
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_EQ(ReadBytes(dir / "filled.pkg"), ReadBytes(dir / "raw.pkg"));

  // The same file without --fill must stay two sections; otherwise the comparison above could pass
  // with gaps being filled unasked.
  const auto gaps = RunVelora(
      {"pack", "--product", "1", "-o", Path("gaps.pkg"), "--hex", Path("app.hex") + ":1"});
  ASSERT_EQ(gaps.exitCode, 0) << gaps.err;
  EXPECT_NE(gaps.out.find(", 2 sections, "), std::string::npos) << gaps.out;
}

struct ClashCase {
  const char* name;
  std::vector<std::string> inputs;  // "%" stands for the scratch folder
  std::string error;                // likewise
};

// Joins the files and helpers of cliPackImages with a test parameter, so each case runs in a
// fixture of its own.
class cliPackClash : public cliPackImages, public ::testing::WithParamInterface<ClashCase> {
 protected:
  std::string Expand(std::string text) {
    // The search starts over after each replacement, so the loop ends only if the folder's own
    // path has no '%' in it. The text is taken by value because the case it comes from stays as it
    // is.
    for (std::size_t at; (at = text.find('%')) != std::string::npos;)
      text.replace(at, 1, dir.Path().string());
    return text;
  }
};

// All input files are written for each case, and the arguments pick the ones that clash. The whole
// error output is compared, so the order of the two names and the inclusive end addresses count
// too.
TEST_P(cliPackClash, RefusedNamingBothAndNothingWritten) {
  // The first record puts two bytes at 0 and 1, the second one byte at 1, so address 1 is given
  // twice within one file.
  WriteText("twice.hex", ":02000000AABB99\n:01000100CC32\n:00000001FF\n");
  WriteBytes(dir / "app.elf", test::MakeElf({{.paddr = 0x1000, .data = test::PatternBytes(0x100)},
                                             {.paddr = 0x3000, .data = {1}}}));
  // Covers 0x10F0-0x110F in two data records and shares 0x10F0-0x10FF with the first ELF segment,
  // which ends at 0x10FF.
  WriteText("boot.hex", HexOf(0x10F0, test::PatternBytes(0x20)));
  WriteBytes(dir / "data.bin", test::PatternBytes(0x10));
  std::vector<std::string> args = {"pack", "--product", "1", "-o", Path("out.pkg")};
  for (const std::string& input : GetParam().inputs) args.push_back(Expand(input));
  const auto result = RunVelora(args);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "velora pack: " + Expand(GetParam().error) + "; nothing was written\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pkg"));
}

// Section numbers count over all inputs: the ELF's two segments are sections 0 and 1, so the HEX
// file after it is section 2. The raw sections 0x10-0x1F and 0x1F-0x2E share a single byte, the
// smallest clash there is. A clash inside one HEX file is told by its lines, without section
// numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, cliPackClash,
    ::testing::Values(
        ClashCase{"ElfAndHex",
                  {"--elf", "%/app.elf:1", "--hex", "%/boot.hex:1"},
                  "section 0 (%/app.elf segment 0) (0x00001000-0x000010FF) and section 2 "
                  "(%/boot.hex line 2 to line 3) (0x000010F0-0x0000110F) share addresses in "
                  "area type 1"},
        ClashCase{"RawSectionAndElf",
                  {"--section", "0x2FF8:1:%/data.bin", "--elf", "%/app.elf:1"},
                  "section 0 (%/data.bin) (0x00002FF8-0x00003007) and section 2 (%/app.elf "
                  "segment 1) (0x00003000-0x00003000) share addresses in area type 1"},
        ClashCase{"TwoRawSections",
                  {"--section", "0x10:1:%/data.bin", "--section", "0x1F:1:%/data.bin"},
                  "section 0 (%/data.bin) (0x00000010-0x0000001F) and section 1 (%/data.bin) "
                  "(0x0000001F-0x0000002E) share addresses in area type 1"},
        ClashCase{"WithinOneHexFile",
                  {"--hex", "%/twice.hex:1"},
                  "%/twice.hex: line 1 (0x00000000-0x00000001) and line 2 (0x00000001-0x00000001) "
                  "share addresses"}),
    test::NameOfCase());

// pack refuses every package check would refuse, and sections that write the same addresses as
// the device receives them (address bits 0-23, area type bits 0-7), before anything is
// written: an existing output stays as it was.
struct RefusalCase {
  const char* name;
  std::vector<std::string> inputs;   // "%" stands for the scratch folder
  std::vector<std::string> reasons;  // parts of the error, likewise
};

class cliPackRefusal : public cliPackImages, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  std::string Expand(std::string text) {
    for (std::size_t at; (at = text.find('%')) != std::string::npos;)
      text.replace(at, 1, dir.Path().string());
    return text;
  }
};

// Unlike the clash test, this one starts with a file at the output path, so a refusal that comes
// after the output was opened or replaced would show in its content.
TEST_P(cliPackRefusal, RefusedBeforeAnythingIsWritten) {
  WriteText("flash.hex", HexOf(0x08000000, test::PatternBytes(0x100)));  // linked for the CPU
  WriteBytes(dir / "boot.bin", test::PatternBytes(0x100, 3));
  // Sixteen bytes from 0xFFFFF8 end at 0x1000007, eight past the last 24-bit address.
  WriteText("top.hex", HexOf(0xFFFFF8, test::PatternBytes(0x10)));
  WriteBytes(dir / "data.bin", test::PatternBytes(0x10));
  const std::string before = "the package from before";
  WriteText("out.pkg", before);
  std::vector<std::string> args = {"pack", "--product", "1", "-o", Path("out.pkg")};
  for (const std::string& input : GetParam().inputs) args.push_back(Expand(input));
  const auto result = RunVelora(args);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  // Searching backwards from position 0 can match only at the start, so this asks for the prefix.
  EXPECT_EQ(result.err.rfind("velora pack: ", 0), 0u) << result.err;
  // Only parts are looked for, each on its own; their order and the words between them are left
  // open.
  for (const std::string& reason : GetParam().reasons)
    EXPECT_NE(result.err.find(Expand(reason)), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("; nothing was written\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(ReadBytes(dir / "out.pkg"), Bytes(before.begin(), before.end()));
}

// Bits that are not sent cause the first two cases: 0x08000000 loses bit 27 and arrives as 0,
// where the boot data lies, and area type 0x103 arrives as 3. Area type 257 is refused alone, with
// nothing to clash with. The last two give the same range past 24 bits, once as HEX and once as a
// raw section.
INSTANTIATE_TEST_SUITE_P(
    Cases, cliPackRefusal,
    ::testing::Values(
        RefusalCase{"HexAt0x08000000BesideBootAt0",
                    {"--section", "0:1:%/boot.bin", "--hex", "%/flash.hex:1"},
                    {"section 0 (%/boot.bin) (0x00000000-0x000000FF) and section 1 (%/flash.hex",
                     "(0x08000000-0x080000FF) share addresses in area type 1 as the device "
                     "receives them"}},
        RefusalCase{"AreaTypesThatAliasOnTheDevice",
                    {"--section", "0x100:3:%/data.bin", "--section", "0x100:0x103:%/data.bin"},
                    {"section 0 (%/data.bin)", "section 1 (%/data.bin)",
                     "share addresses in area type 3 as the device receives them"}},
        RefusalCase{"AreaType257", {"--section", "0:257:%/data.bin"}, {"area type above 255"}},
        RefusalCase{"HexCrossing16MiB", {"--hex", "%/top.hex:1"}, {"24-bit address space"}},
        RefusalCase{"SectionCrossing16MiB",
                    {"--section", "0xFFFFF8:1:%/data.bin"},
                    {"24-bit address space"}}),
    test::NameOfCase());

// Wrong use of the option ends with exit code 2, whereas inputs that cannot be packed together end
// with 1.
TEST_F(cliPackImages, FillWithoutAnImageOrOutOfRangeIsAUsageError) {
  WriteBytes(dir / "data.bin", test::PatternBytes(0x10));
  WriteText("app.hex", ":0100000001FE\n:00000001FF\n");
  // In turn: a fill value with only a raw section, one above the largest byte value 255, and an
  // empty one. The value stays second in each row, as the failure messages print extra[1].
  const std::vector<std::vector<std::string>> cases = {
      {"--fill", "0xFF", "--section", "0:1:" + Path("data.bin")},
      {"--fill", "256", "--hex", Path("app.hex") + ":1"},
      {"--fill", "", "--hex", Path("app.hex") + ":1"},
  };
  for (const auto& extra : cases) {
    std::vector<std::string> args = {"pack", "--product", "1", "-o", Path("out.pkg")};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto result = RunVelora(args);
    EXPECT_EQ(result.exitCode, 2) << extra[1] << ": " << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pkg")) << extra[1];
  }
}

// The counterpart of the refusals: one file at one address in area types 1 and 2 is accepted, so
// the area type has to be part of the comparison.
TEST_F(cliPackImages, OtherAreaTypesMayShareAddresses) {
  WriteBytes(dir / "data.bin", test::PatternBytes(0x10));
  const auto result =
      RunVelora({"pack", "--product", "1", "-o", Path("out.pkg"), "--section",
                 "0x10:1:" + Path("data.bin"), "--section", "0x10:2:" + Path("data.bin")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

// A case with an error expects a refusal, and its file, area and info are then not looked at; a
// case without one expects those three.
struct ArgumentCase {
  const char* name;
  std::string text;
  std::string file;
  std::uint32_t area = 0;
  Bytes info;  // the first bytes of the section info, the rest zero
  std::string error;
};

class cliImageArgument : public ::testing::TestWithParam<ArgumentCase> {};

// The file name may hold colons, so the fields are told apart from the end: "a:b.hex:3:01" gives
// info 01, area 3 and file "a:b.hex", while in "C:\fw\app.hex:3" the last part alone is the area.
TEST_P(cliImageArgument, ParsesFromTheRight) {
  const ArgumentCase& c = GetParam();
  // The kind decides the option named in the messages, which is why the expected errors begin with
  // --hex.
  const auto parsed = ParseImageArgument(ImageKind::HEX, c.text);
  if (!c.error.empty()) {
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << "parsed";
    EXPECT_EQ(std::get<std::string>(parsed), c.error);
    return;
  }
  // The streamed std::get runs only when the assertion fails; on success it would throw, as the
  // variant then holds no string.
  ASSERT_TRUE(std::holds_alternative<ImageArgument>(parsed)) << std::get<std::string>(parsed);
  const ImageArgument& image = std::get<ImageArgument>(parsed);
  EXPECT_EQ(image.file.string(), c.file);
  EXPECT_EQ(image.areaType, c.area);
  // Starts as zeros, so comparing the whole array also checks the padding behind a short info. The
  // case's info must not be longer than SECTION_INFO_SIZE, or the copy would run past the array.
  std::array<std::uint8_t, SECTION_INFO_SIZE> info{};
  std::copy(c.info.begin(), c.info.end(), info.begin());
  EXPECT_EQ(image.info, info);
}

// Thirty-four digits are 17 bytes, one more than fits. A colon with nothing after it counts as
// info of zeros, not as an error, and digits may mix upper and lower case.
INSTANTIATE_TEST_SUITE_P(
    Cases, cliImageArgument,
    ::testing::Values(
        ArgumentCase{"FileAndArea", "app.hex:1", "app.hex", 1},
        ArgumentCase{"HexArea", "app.hex:0x10", "app.hex", 0x10},
        ArgumentCase{"WithInfo", "app.hex:2:00A1ff", "app.hex", 2, {0x00, 0xA1, 0xFF}},
        ArgumentCase{"EmptyInfo", "app.hex:2:", "app.hex", 2},
        ArgumentCase{"ColonInTheFileName", "C:\\fw\\app.hex:3", "C:\\fw\\app.hex", 3},
        ArgumentCase{"ColonInTheFileNameWithInfo", "a:b.hex:3:01", "a:b.hex", 3, {0x01}},
        ArgumentCase{"NoArea", "app.hex", "", 0, {}, "--hex 'app.hex' is not FILE:AREA[:INFOHEX]"},
        ArgumentCase{"AreaNotANumber",
                     "app.hex:one",
                     "",
                     0,
                     {},
                     "--hex 'app.hex:one': area type 'one' is not a number from 0 to 0xFFFFFFFF "
                     "(decimal or 0x-hex)"},
        ArgumentCase{"InfoTooLong",
                     "app.hex:1:" + std::string(34, '0'),
                     "",
                     0,
                     {},
                     "--hex 'app.hex:1:" + std::string(34, '0') + "': section info '" +
                         std::string(34, '0') +
                         "' must be pairs of hex digits, at most 32 digits (16 bytes)"}),
    test::NameOfCase());

}  // namespace
}  // namespace velora::cli
