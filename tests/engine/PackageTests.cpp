// The package format: header encoding and the structural check behind upgrade_CheckFile.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/package/FileSource.h"
#include "engine/package/FirmwarePackage.h"
#include "engine/package/PackageReader.h"

namespace velora::test {
namespace {

TEST(PackageFormat, HeadersAreLittleEndianWhateverTheHost) {
  // All bytes of the three numbers differ, so a swapped byte or field cannot pass. For example
  // 0x11223344 must appear as 44 33 22 11 at offset 4.
  PackageHeader header{PACKAGE_MAGIC, 0x11223344, 0x55667788, 0x99AABBCC};
  std::uint8_t bytes[PACKAGE_HEADER_SIZE];
  EncodePackageHeader(header, bytes);
  const std::uint8_t expected[PACKAGE_HEADER_SIZE] = {0xD1, 0x63, 0x78, 0xBB, 0x44, 0x33,
                                                      0x22, 0x11, 0x88, 0x77, 0x66, 0x55,
                                                      0xCC, 0xBB, 0xAA, 0x99};
  EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), std::begin(expected)));
  const PackageHeader decoded = DecodePackageHeader(bytes);
  EXPECT_EQ(decoded.magic, PACKAGE_MAGIC);
  EXPECT_EQ(decoded.productId, 0x11223344u);
  EXPECT_EQ(decoded.sectionCount, 0x99AABBCCu);

  SectionHeader section{SECTION_MAGIC, 0x00012345, 0x1000, 2, {}};
  for (std::uint8_t i = 0; i < SECTION_INFO_SIZE; ++i)
    section.sectionInfo[i] = static_cast<std::uint8_t>(0xF0 + i);
  std::uint8_t sectionBytes[SECTION_HEADER_SIZE];
  EncodeSectionHeader(section, sectionBytes);
  // Offsets in the 32-byte header: magic at 0, address at 4, length at 8, area type at 12, info at
  // 16. Address 0x00012345 is stored as 45 23 01 00, so byte 6 is 0x01; length 0x1000 puts 0x10 in
  // byte 9.
  EXPECT_EQ(sectionBytes[0], 0xDD);
  EXPECT_EQ(sectionBytes[3], 0xBB);
  EXPECT_EQ(sectionBytes[4], 0x45);
  EXPECT_EQ(sectionBytes[6], 0x01);
  EXPECT_EQ(sectionBytes[9], 0x10);
  EXPECT_EQ(sectionBytes[12], 2);
  EXPECT_EQ(sectionBytes[16], 0xF0);
  EXPECT_EQ(sectionBytes[31], 0xFF);
  const SectionHeader decodedSection = DecodeSectionHeader(sectionBytes);
  EXPECT_EQ(decodedSection.address, 0x00012345u);
  EXPECT_EQ(decodedSection.length, 0x1000u);
  EXPECT_EQ(decodedSection.areaType, 2u);
  EXPECT_EQ(decodedSection.sectionInfo[15], 0xFF);
}

struct ValidationCase {
  const char* name;
  // A function rather than the bytes themselves, so a package is built when its test runs and not
  // while the static table is initialised.
  std::function<std::vector<std::uint8_t>()> bytes;
  bool valid;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// a dump of the object's bytes.
void PrintTo(const ValidationCase& c, std::ostream* out) {
  *out << c.name;
}

// Damaged layouts pass through here too; whether the resulting bytes are valid is stated by each
// case.
std::vector<std::uint8_t> Valid(PackageLayout layout) {
  return EncodePackage(layout);
}

// The base for most damaged cases. Encoded it takes 16 + 32 + 100 + 32 + 50 = 230 bytes, with the
// second section header at offset 148.
PackageLayout TwoSections() {
  PackageLayout layout;
  layout.sections = {PatternSection(0x1000, 1, 100), PatternSection(0x8000, 2, 50, 2)};
  return layout;
}

const ValidationCase kValidationCases[] = {
    {"EmptyFile", [] { return std::vector<std::uint8_t>{}; }, false},
    {"FifteenByteHeader",
     [] {
       auto bytes = Valid(PackageLayout{});
       // One byte less than the 16-byte package header.
       bytes.resize(15);
       return bytes;
     },
     false},
    {"WrongPackageMagic",
     [] {
       PackageLayout layout;
       // Only the lowest byte differs from the package magic: 0xDD in place of 0xD1.
       layout.magic = 0xBB7863DD;
       return Valid(layout);
     },
     false},
    {"NoSectionsNothingAfter", [] { return Valid(PackageLayout{}); }, true},
    {"TwoSections", [] { return Valid(TwoSections()); }, true},
    {"EmptySectionFollowedDirectlyByNext",
     [] {
       PackageLayout layout;
       layout.sections = {PatternSection(0, 1, 0), PatternSection(0x1000, 1, 10)};
       return Valid(layout);
     },
     true},
    {"CountLargerThanSectionsPresent",
     [] {
       PackageLayout layout = TwoSections();
       // The two sections end at byte 230, so the walk finds no bytes for the third header it was
       // promised.
       layout.sectionCount = 3;
       return Valid(layout);
     },
     false},
    {"CountSmallerThanSectionsPresent",
     [] {
       PackageLayout layout = TwoSections();
       // The count decides where the walk ends; the second section's 82 bytes then merely trail.
       layout.sectionCount = 1;
       return Valid(layout);
     },
     true},
    {"LastSectionWrongMagic",
     [] {
       PackageLayout layout = TwoSections();
       layout.sections[1].magic = PACKAGE_MAGIC;
       return Valid(layout);
     },
     false},
    {"FirstSectionWrongMagic",
     [] {
       PackageLayout layout = TwoSections();
       layout.sections[0].magic = 0;
       return Valid(layout);
     },
     false},
    {"SectionHeaderCutShort",
     [] {
       auto bytes = Valid(TwoSections());
       // Cuts the 50 data bytes and one more, which leaves 31 of the second header's 32 bytes.
       bytes.resize(bytes.size() - 50 - 1);
       return bytes;
     },
     false},
    {"LastSectionDataShorterThanItsLength",
     [] {
       PackageLayout layout = TwoSections();
       // No header follows the last section, so the walk never needs the bytes its length promises
       // and the structure still holds.
       layout.sections[1].length = 5000;
       return Valid(layout);
     },
     true},
    {"LengthPointingFarPastTheEnd",
     [] {
       PackageLayout layout;
       layout.sections = {PatternSection(0, 1, 4)};
       // The data starts at 48, and 48 + 0xFFFFFFF0 no longer fits 32 bits: it would wrap to 32,
       // back inside the file. As the last section it remains valid.
       layout.sections[0].length = 0xFFFFFFF0;
       return Valid(layout);
     },
     true},
    {"MiddleSectionLengthSkipsPastNextHeader",
     [] {
       PackageLayout layout = TwoSections();
       // One too many: the walk looks for the next header at 149 instead of 148 and reads its
       // magic shifted by a byte. Enough bytes remain, so it is the magic that fails.
       layout.sections[0].length = 101;
       return Valid(layout);
     },
     false},
    {"TrailingBytesIgnored",
     [] {
       PackageLayout layout = TwoSections();
       layout.trailer = PatternBytes(77);
       return Valid(layout);
     },
     true},
    {"ProductAddressAndAreaNotExamined",
     [] {
       PackageLayout layout;
       layout.productId = 0;
       layout.sections = {PatternSection(0xFFFFFFFF, 0xFFFFFFFF, 3)};
       return Valid(layout);
     },
     true},
};

class PackageValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(PackageValidation, CheckFileAnswersWhetherTheStructureHolds) {
  const ValidationCase& c = GetParam();
  const ScratchFile file(c.bytes());
  void* ctx = upgrade_OpenDevice(nullptr, file.WidePath().c_str(), nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(upgrade_CheckFile(ctx), c.valid);
  // Asked before the context is closed, so the check itself must have released the file.
  EXPECT_FALSE(IsFileOpenInProcess(file.Path())) << "the check leaves the file open";
  upgrade_CloseDevice(ctx);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Packages, PackageValidation, ::testing::ValuesIn(kValidationCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PackageCheck, MissingFileEmptyPathAndNullPathAreInvalid) {
  const ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.Path();
  const std::wstring missing = (dir / "missing.bin").wstring();
  // The cast gives the null the same type as the other entries; a bare nullptr would stop the
  // list's element type from being deduced.
  for (const wchar_t* path : {missing.c_str(), L"", static_cast<const wchar_t*>(nullptr)}) {
    void* ctx = upgrade_OpenDevice(nullptr, path, nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_FALSE(upgrade_CheckFile(ctx));
    upgrade_CloseDevice(ctx);
  }
  std::filesystem::remove_all(dir);
}

TEST(PackageCheck, WalkAddsUpEveryLengthOfEveryAreaType) {
  PackageLayout layout;
  layout.sections = {PatternSection(0, 1, 100), PatternSection(0, 3, 7), PatternSection(0, 2, 0),
                     PatternSection(0, 9, 13)};
  const ScratchFile file(EncodePackage(layout));
  FirmwarePackage package;
  ASSERT_TRUE(package.Open(file.WidePath().c_str()));
  PackageSummary summary;
  ASSERT_TRUE(package.Walk(summary));
  // 100 + 7 + 0 + 13 = 120: each section counts, whatever its area type, and an empty one adds
  // nothing.
  EXPECT_EQ(summary.total, 120u);
  EXPECT_EQ(summary.header.sectionCount, 4u);

  // The run's pass through the same open file then yields the sections in file order.
  std::uint64_t size = 0;
  ASSERT_TRUE(package.File().Size(size));
  FileSource source(package.File(), size);
  PackageReader reader(source);
  PackageHeader header{};
  // The walk has already moved through this open file, so the pass has to start again from the
  // package header.
  ASSERT_TRUE(reader.Begin(header));
  SectionHeader section{};
  ASSERT_TRUE(reader.ReadSectionHeader(section));
  EXPECT_EQ(section.length, 100u);
  std::uint8_t data[100];
  // Reading exactly the section's 100 bytes leaves the reader at the next header, which the
  // following call relies on.
  EXPECT_EQ(reader.ReadData(data, sizeof data), 100u);
  EXPECT_EQ(data[99], layout.sections[0].data[99]);
  ASSERT_TRUE(reader.ReadSectionHeader(section));
  EXPECT_EQ(section.areaType, 3u);
}

}  // namespace
}  // namespace velora::test
