// The package inspector on small crafted packages: the walk (which must agree with the
// engine's own check) and the warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include <sys/stat.h>

#include "cli/PackageInspector.h"
#include "tests/support/Files.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/PatternBytes.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/VeloraProcess.h"
#include "velora/upgrade.h"

namespace velora::cli {
namespace {

using test::PackageBuilder;

PackageReport Inspect(const PackageBuilder& package) {
  std::istringstream stream(package.String());
  return InspectPackage(stream, package.Bytes().size());
}

// The engine's verdict on the same bytes, through the exported interface.
bool EngineAccepts(const PackageBuilder& package) {
  test::ScratchFolder dir;
  const auto path = dir / "package.bin";
  test::WriteBytes(path, package.Bytes());
  void* ctx = upgrade_OpenDevice(nullptr, path.wstring().c_str(), nullptr, nullptr);
  const bool valid = upgrade_CheckFile(ctx);
  upgrade_CloseDevice(ctx);
  return valid;
}

struct WalkCase {
  const char* name;
  PackageBuilder package;
  WalkFailure failure;
  std::uint64_t errorOffset;
  std::uint64_t sectionsWalked;
  std::uint64_t trailingBytes;
};

std::vector<WalkCase> WalkCases() {
  return {
      {"zero magic", PackageBuilder().Magic(0), WalkFailure::BadPackageMagic, 0, 0, 0},
      {"no sections", PackageBuilder(), WalkFailure::None, 0, 0, 0},
      {"one section", PackageBuilder().Section(0, 100, 1), WalkFailure::None, 0, 1, 0},
      {"zero-length section", PackageBuilder().Section(0x100, 0, 1).Section(0x200, 10, 2),
       WalkFailure::None, 0, 2, 0},
      {"count above the sections present", PackageBuilder().Section(0, 100, 1).SectionCount(2),
       WalkFailure::ShortSectionHeader, 16 + 32 + 100, 1, 0},
      {"count below the sections present",
       PackageBuilder().Section(0, 100, 1).Section(0x1000, 10, 1).SectionCount(1),
       WalkFailure::None, 0, 1, 32 + 10},
      {"last header with a wrong magic",
       PackageBuilder().Section(0, 10, 1).Section(0x100, 10, 1, 10, 0xBB7863DE),
       WalkFailure::BadSectionMagic, 16 + 32 + 10, 1, 0},
      {"last data cut short", PackageBuilder().Section(0, 100, 1).Section(0x100, 500, 1, 20),
       WalkFailure::None, 0, 2, 0},
      {"middle data cut short", PackageBuilder().Section(0, 100, 1, 20).Section(0x100, 10, 1),
       WalkFailure::ShortSectionHeader, 16 + 32 + 100, 1, 0},
      {"trailing bytes", PackageBuilder().Section(0, 4, 1).Trailer(7), WalkFailure::None, 0, 1, 7},
      {"trailing bytes after no sections", PackageBuilder().Trailer(40), WalkFailure::None, 0, 0,
       40},
      {"header magic of a section", PackageBuilder().Magic(SECTION_MAGIC),
       WalkFailure::BadPackageMagic, 0, 0, 0},
      {"huge count, sections of length 0",
       PackageBuilder().Section(0, 0, 1).Section(0, 0, 1).SectionCount(0xFFFFFFFF),
       WalkFailure::ShortSectionHeader, 16 + 64, 2, 0},
  };
}

TEST(cliInspectorWalk, FindsTheSameVerdictAsTheEngineAndSaysWhere) {
  for (const WalkCase& c : WalkCases()) {
    SCOPED_TRACE(c.name);
    const PackageReport report = Inspect(c.package);
    EXPECT_EQ(report.error.kind, c.failure) << report.error.reason;
    if (c.failure != WalkFailure::None) {
      EXPECT_EQ(report.error.offset, c.errorOffset);
      EXPECT_FALSE(report.error.reason.empty());
    }
    EXPECT_EQ(report.sectionsWalked, c.sectionsWalked);
    EXPECT_EQ(report.trailingBytes, c.trailingBytes);
    EXPECT_EQ(report.Valid(), EngineAccepts(c.package));
  }
}

TEST(cliInspectorWalk, ShortFilesAreInvalid) {
  for (std::size_t size : {0u, 1u, 15u}) {
    const std::string bytes = PackageBuilder().String().substr(0, size);
    std::istringstream stream(bytes);
    const PackageReport report = InspectPackage(stream, size);
    EXPECT_EQ(report.error.kind, WalkFailure::ShortPackageHeader) << size;
    EXPECT_FALSE(report.headerRead);
  }
}

TEST(cliInspectorWalk, ListsSectionsWithTheirOffsetsAndPresentData) {
  const PackageReport report =
      Inspect(PackageBuilder(0x12345678).Section(0x1000, 300, 1).Section(0x8000, 200, 2, 50));
  ASSERT_TRUE(report.Valid());
  EXPECT_EQ(report.header.productId, 0x12345678u);
  ASSERT_EQ(report.sections.size(), 2u);
  EXPECT_EQ(report.sections[0].headerOffset, 16u);
  EXPECT_EQ(report.sections[0].dataOffset, 48u);
  EXPECT_EQ(report.sections[0].dataPresent, 300u);
  EXPECT_EQ(report.sections[1].headerOffset, 48u + 300u);
  EXPECT_EQ(report.sections[1].header.address, 0x8000u);
  EXPECT_EQ(report.sections[1].dataPresent, 50u);
  EXPECT_EQ(report.total, 500u);
  EXPECT_EQ(report.sections[1].header.sectionInfo[15], 15);
}

TEST(cliInspectorWalk, MissingFilesAndFoldersCannotBeOpened) {
  test::ScratchFolder dir;
  EXPECT_EQ(InspectPackageFile(dir / "missing.bin").error.kind, WalkFailure::CannotOpen);
  const PackageReport folder = InspectPackageFile(dir.Path());
  EXPECT_EQ(folder.error.kind, WalkFailure::CannotOpen);
  EXPECT_NE(folder.error.reason.find("directory"), std::string::npos);
}

// A FIFO would block the walk until a writer comes, /dev/zero would read as 16 zero bytes: both
// are refused for what they are before anything is opened.
TEST(cliInspectorWalk, OnlyRegularFilesAreRead) {
  test::ScratchFolder dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {dir / "fifo", "a FIFO"}, {"/dev/zero", "a character device"}};
  for (const auto& [path, what] : cases) {
    SCOPED_TRACE(path.string());
    const PackageReport report = InspectPackageFile(path);
    EXPECT_EQ(report.error.kind, WalkFailure::NotRegularFile);
    EXPECT_TRUE(report.Unreadable());
    EXPECT_NE(report.error.reason.find(what), std::string::npos) << report.error.reason;
    EXPECT_NE(report.error.reason.find("not a regular file"), std::string::npos)
        << report.error.reason;
  }
}

// What makes a flash refuse is found in every section, not only the listed ones.
TEST(cliInspectorWalk, FlashRefusalsAreFoundPastTheListedSections) {
  PackageBuilder package;
  for (std::size_t i = 0; i < MAX_LISTED_SECTIONS + 10; ++i) package.Section(0, 0, 1);
  package.Section(0xFFF000, 0x2000, 3)
      .Section(0x1000, 0x100, 0x101)
      .Section(0x20000, 0x2000, 1, 0x10);
  const PackageReport report = Inspect(package);
  ASSERT_TRUE(report.Valid()) << report.error.reason;
  const std::uint32_t first = MAX_LISTED_SECTIONS + 10;
  EXPECT_EQ(report.firstBeyondAddressSpace, first);
  EXPECT_EQ(report.firstAreaTypeHighBits, first + 1);
  EXPECT_EQ(report.firstCutShortWritten, first + 2);
  std::vector<WarningKind> kinds;
  for (const Warning& w : report.warnings) kinds.push_back(w.kind);
  for (const WarningKind kind : {WarningKind::WrapsAddressSpace, WarningKind::AreaTypeHighBits,
                                 WarningKind::TruncatedData}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << WarningKindName(kind);
  }
}

// No section that crosses the top of the 24-bit window is flashed any more: the warning says
// the run refuses it (it used to claim the range was not erased at all).
TEST(cliInspectorWarnings, RangesPastTheAddressSpaceAreNamedAsRefused) {
  for (const PackageBuilder& package : {PackageBuilder().Section(0xFFFFF000, 0x2000, 1),
                                        PackageBuilder().Section(0xFFF000, 0x2000, 1)}) {
    const PackageReport report = Inspect(package);
    const auto wraps =
        std::find_if(report.warnings.begin(), report.warnings.end(),
                     [](const Warning& w) { return w.kind == WarningKind::WrapsAddressSpace; });
    ASSERT_NE(wraps, report.warnings.end());
    EXPECT_NE(wraps->message.find("refuses"), std::string::npos) << wraps->message;
    EXPECT_EQ(wraps->message.find("not erased at all"), std::string::npos) << wraps->message;
  }
}

// Expected warnings as (kind, section) pairs; overlaps name their first section.
using Expected = std::vector<std::pair<WarningKind, std::optional<std::uint32_t>>>;

struct WarningCase {
  const char* name;
  PackageBuilder package;
  Expected expected;
};

std::vector<WarningCase> WarningCases() {
  using K = WarningKind;
  return {
      {"clean", PackageBuilder().Section(0, 0x2000, 1).Section(0x10000, 0x100, 2), {}},
      {"adjacent ranges", PackageBuilder().Section(0, 0x100, 1).Section(0x100, 0x100, 1), {}},
      {"same range in two areas", PackageBuilder().Section(0, 0x100, 1).Section(0, 0x100, 2), {}},
      {"last data cut short",
       PackageBuilder().Section(0, 0x100, 1).Section(0x1000, 0x200, 1, 0x80),
       {{K::TruncatedData, 1}}},
      {"overlap",
       PackageBuilder().Section(0, 0x200, 1).Section(0x100, 0x200, 1),
       {{K::Overlap, 0}}},
      {"overlap inside a long range",
       PackageBuilder().Section(0, 0x1000, 2).Section(0x2000, 0x100, 2).Section(0x800, 0x100, 2),
       {{K::Overlap, 0}}},
      {"trailing bytes",
       PackageBuilder().Section(0, 0x100, 1).Trailer(3),
       {{K::TrailingBytes, std::nullopt}}},
      {"address bits 24-31",
       PackageBuilder().Section(0x01000000, 0x100, 1),
       {{K::HighAddressBits, 0}}},
      {"high bits alias a lower section",
       PackageBuilder().Section(0x0, 0x100, 1).Section(0x7F000000, 0x100, 1),
       {{K::HighAddressBits, 1}, {K::Overlap, 0}}},
      {"wraps past 24 bits",
       PackageBuilder().Section(0xFFF000, 0x2000, 1),
       {{K::WrapsAddressSpace, 0}}},
      {"wrapped tail overlaps",
       PackageBuilder().Section(0xFFFF00, 0x200, 1).Section(0x0, 0x100, 1),
       {{K::WrapsAddressSpace, 0}, {K::Overlap, 0}}},
      {"wraps past 32 bits",
       PackageBuilder().Section(0xFFFFFF00, 0x200, 1),
       {{K::HighAddressBits, 0}, {K::WrapsAddressSpace, 0}}},
      {"area type 3", PackageBuilder().Section(0x0, 0x100, 3), {{K::AreaNotProgrammed, 0}}},
      {"area type 0 and 255",
       PackageBuilder().Section(0x0, 0x100, 0).Section(0x0, 0x100, 255),
       {{K::AreaNotProgrammed, 0}, {K::AreaNotProgrammed, 1}}},
      {"area type 0x101 reaches area 1",
       PackageBuilder().Section(0x0, 0x100, 1).Section(0x0, 0x100, 0x101),
       {{K::AreaTypeHighBits, 1}, {K::Overlap, 0}}},
      {"area type 0x202 reaches area 2",
       PackageBuilder().Section(0x0, 0x100, 0x202),
       {{K::AreaTypeHighBits, 0}}},
      {"area type 0x103 is an unwritten area",
       PackageBuilder().Section(0x0, 0x100, 0x103),
       {{K::AreaNotProgrammed, 0}}},
      {"unaligned address", PackageBuilder().Section(0x10, 0x100, 1), {{K::UnalignedAddress, 0}}},
      {"empty sections draw no warnings",
       PackageBuilder().Section(0xFF000010, 0, 9).Section(0x10, 0, 1),
       {}},
  };
}

TEST(cliInspectorWarnings, WarnsAboutWhatWouldGoWrongOnTheDevice) {
  for (const WarningCase& c : WarningCases()) {
    SCOPED_TRACE(c.name);
    const PackageReport report = Inspect(c.package);
    Expected actual;
    for (const Warning& w : report.warnings) {
      actual.emplace_back(w.kind, w.section);
      EXPECT_FALSE(w.message.empty());
    }
    Expected expected = c.expected;
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(actual, expected);
  }
}

TEST(cliInspectorWarnings, OverlapNamesBothSectionsAndTheDeviceRange) {
  const PackageReport report =
      Inspect(PackageBuilder().Section(0x1000, 0x200, 1).Section(0x1100, 0x200, 1));
  ASSERT_EQ(report.warnings.size(), 1u);
  const Warning& w = report.warnings[0];
  EXPECT_EQ(w.otherSection, 1u);
  EXPECT_NE(w.message.find("0x001100-0x0011FF"), std::string::npos) << w.message;
}

TEST(cliInspectorWarnings, AnOverlapIsReportedOncePerPair) {
  // Section 0 wraps and is split in two pieces, both of which meet section 1 (whose data
  // is left out: its range covers the whole device).
  const PackageReport report =
      Inspect(PackageBuilder().Section(0xFFFF00, 0x200, 1).Section(0, 0x01000000, 1, 0));
  const auto overlaps =
      std::count_if(report.warnings.begin(), report.warnings.end(),
                    [](const Warning& w) { return w.kind == WarningKind::Overlap; });
  EXPECT_EQ(overlaps, 1);
}

TEST(cliInspectorWarnings, ATotalBeyondTheEnginesSignedCountIsFlagged) {
  // Headers claiming 1.5 GB each; the walk only seeks over the missing data.
  PackageReport report =
      Inspect(PackageBuilder().Section(0, 1500000000u, 1, 0).Section(0, 1500000000u, 2, 0));
  EXPECT_EQ(report.error.kind, WalkFailure::ShortSectionHeader);
  EXPECT_EQ(report.total, 1500000000u);
  report.total = 3000000000u;
  const auto warnings = CollectWarnings(report);
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                          [](const Warning& w) { return w.kind == WarningKind::TotalTooLarge; }));
}

}  // namespace
}  // namespace velora::cli
