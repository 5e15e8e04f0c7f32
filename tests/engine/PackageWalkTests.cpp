// The package walk on small crafted packages: where it stops, what it lists, which sections the
// run refuses, and that the walk of a file, of the same bytes in memory and upgrade_CheckFile
// agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "EngineTestSupport.h"
#include "engine/package/PackageWalk.h"
#include "engine/package/PackageWarnings.h"

namespace velora::test {
namespace {

// Walks the package from memory. MemorySource gets a bare pointer and a size, so the vector is a
// named local that stays alive until the walk has returned. Tests read the report after these
// bytes are gone.
PackageReport Walk(const PackageBuilder& package, const WalkOptions& options = {}) {
  const std::vector<std::uint8_t> bytes = package.Bytes();
  MemorySource source(bytes.data(), bytes.size());
  return WalkPackage(source, options);
}

// upgrade_CheckFile on the same bytes, written to a file.
bool CheckFileAccepts(const PackageBuilder& package) {
  // Only the package path is given: the check needs no device path and no callback. The scratch
  // file is declared before the context is opened, so it is still there until the context has been
  // closed.
  const ScratchFile file(package.Bytes());
  void* ctx = upgrade_OpenDevice(nullptr, file.WidePath().c_str(), nullptr, nullptr);
  const bool valid = upgrade_CheckFile(ctx);
  upgrade_CloseDevice(ctx);
  return valid;
}

// What one crafted package should give. errorOffset is compared only when failure is not None, so
// the 0 in the valid rows is a filler. sectionsWalked counts the sections accepted before the walk
// ended, also when it fails at a later one.
struct WalkCase {
  const char* name;
  PackageBuilder package;
  WalkFailure failure;
  std::uint64_t errorOffset;
  std::uint64_t sectionsWalked;
  std::uint64_t trailingBytes;
};

// The offsets are sums of a 16-byte package header, 32-byte section headers and claimed data
// lengths. With a count of 2 and one section of 100 bytes, the second header is wanted at 16 + 32
// + 100 = 148, the end of the file, and the walk fails there.
std::vector<WalkCase> WalkCases() {
  // A section's fourth builder argument is how much data is really there. Short data passes in the
  // last section (20 of 500) but not in a middle one: the walk moves on by the claimed 100, to
  // offset 148, while the file ends at 16 + 32 + 20 + 32 + 10 = 110. The count decides where the
  // sections stop, so an uncounted section with 10 data bytes is 42 trailing bytes. A count of
  // 0xFFFFFFFF ends at the first missing header, here at offset 80.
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
      {"area type 0x101", PackageBuilder().Section(0, 100, 0x101), WalkFailure::None, 0, 1, 0},
  };
}

TEST(PackageWalk, StopsWhereTheStructureBreaksAndAgreesWithCheckFile) {
  for (const WalkCase& c : WalkCases()) {
    SCOPED_TRACE(c.name);
    const PackageReport report = Walk(c.package);
    EXPECT_EQ(report.error.kind, c.failure);
    if (c.failure != WalkFailure::None) {
      EXPECT_EQ(report.error.offset, c.errorOffset);
    }
    EXPECT_EQ(report.sectionsWalked, c.sectionsWalked);
    EXPECT_EQ(report.trailingBytes, c.trailingBytes);
    // Valid() speaks of structure only, as upgrade_CheckFile does. Short data in the last section
    // and area type 0x101 leave both true, although the run refuses such packages.
    EXPECT_EQ(report.Valid(), CheckFileAccepts(c.package));
  }
}

TEST(PackageWalk, AFileWalksAsItsBytesInMemory) {
  for (const WalkCase& c : WalkCases()) {
    SCOPED_TRACE(c.name);
    const ScratchFile file(c.package.Bytes());
    const PackageReport fromFile = WalkPackageFile(file.WidePath().c_str());
    const PackageReport inMemory = Walk(c.package);
    // Here the offset is compared for valid packages too, so both walks must leave the same value
    // when there is no error. The lists are compared by size only; what they hold is checked in
    // the tests below.
    EXPECT_EQ(fromFile.error.kind, inMemory.error.kind);
    EXPECT_EQ(fromFile.error.offset, inMemory.error.offset);
    EXPECT_EQ(fromFile.fileSize, inMemory.fileSize);
    EXPECT_EQ(fromFile.sections.size(), inMemory.sections.size());
    EXPECT_EQ(fromFile.total, inMemory.total);
    EXPECT_EQ(fromFile.runRefusals.size(), inMemory.runRefusals.size());
    EXPECT_EQ(fromFile.warnings.size(), inMemory.warnings.size());
  }
}

TEST(PackageWalk, ShortFilesAreInvalidWithHowMuchWasThere) {
  // A package without sections is just its 16-byte header and is valid, so 15 is the largest size
  // that is still too short.
  const std::vector<std::uint8_t> header = PackageBuilder().Bytes();
  for (std::size_t size : {0u, 1u, 15u}) {
    // The source is told a smaller size than the vector holds, which cuts the header short without
    // a second buffer.
    MemorySource source(header.data(), size);
    const PackageReport report = WalkPackage(source);
    EXPECT_EQ(report.error.kind, WalkFailure::ShortPackageHeader) << size;
    EXPECT_EQ(report.error.bytesRead, size);
    EXPECT_FALSE(report.headerRead);
  }
}

TEST(PackageWalk, ListsSectionsWithTheirOffsetsAndPresentData) {
  // The second section claims 200 bytes and has 50. Its header follows the first section's data at
  // 48 + 300 = 348. Being last, it may be short and the package is still valid.
  const PackageReport report =
      Walk(PackageBuilder(0x12345678).Section(0x1000, 300, 1).Section(0x8000, 200, 2, 50));
  ASSERT_TRUE(report.Valid());
  EXPECT_EQ(report.header.productId, 0x12345678u);
  ASSERT_EQ(report.sections.size(), 2u);
  EXPECT_EQ(report.sections[0].headerOffset, 16u);
  EXPECT_EQ(report.sections[0].dataOffset, 48u);
  EXPECT_EQ(report.sections[0].dataPresent, 300u);
  EXPECT_EQ(report.sections[1].headerOffset, 48u + 300u);
  EXPECT_EQ(report.sections[1].header.address, 0x8000u);
  EXPECT_EQ(report.sections[1].dataPresent, 50u);
  // The total adds the claimed lengths, 300 + 200, not the 350 bytes that are present.
  EXPECT_EQ(report.total, 500u);
  // The expected value equals the index, so a shifted or shortened copy of the info bytes would
  // show up here.
  EXPECT_EQ(report.sections[1].header.sectionInfo[15], 15);
  EXPECT_TRUE(report.writesArea1);
  EXPECT_TRUE(report.writesArea2);
}

TEST(PackageWalk, MissingFilesAndFoldersCannotBeOpened) {
  const ScratchFolder dir;
  EXPECT_EQ(WalkPackageFile((dir / "missing.bin").wstring().c_str()).error.kind,
            WalkFailure::CannotOpen);
  // A folder does exist, yet it counts as CannotOpen and not as NotRegularFile, which the test
  // below expects for devices and FIFOs.
  EXPECT_EQ(WalkPackageFile(dir.Path().wstring().c_str()).error.kind, WalkFailure::CannotOpen);
  EXPECT_EQ(WalkPackageFile(L"").error.kind, WalkFailure::CannotOpen);
  // A null path is answered with a report like the other failures, so the caller gets the same
  // kind of answer for it.
  EXPECT_EQ(WalkPackageFile(nullptr).error.kind, WalkFailure::CannotOpen);
}

// A FIFO would block the walk until a writer comes, a device node may never end: both are
// refused for what they are, never read.
TEST(PackageWalk, OnlyRegularFilesAreRead) {
  const ScratchFolder dir;
#ifdef _WIN32
  const std::vector<std::wstring> paths = {L"NUL", L"\\\\.\\NUL"};
#else
  // Without the FIFO the walk would meet a missing file and report CannotOpen, so the test stops
  // if it can't be made. Nothing here opens it for writing: a walk that tried an ordinary blocking
  // open would hang.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::vector<std::wstring> paths = {(dir / "fifo").wstring(), L"/dev/zero", L"/dev/null"};
#endif
  for (const std::wstring& path : paths) {
    SCOPED_TRACE(std::filesystem::path(path).string());
    const PackageReport report = WalkPackageFile(path.c_str());
    EXPECT_EQ(report.error.kind, WalkFailure::NotRegularFile);
    EXPECT_TRUE(report.Unreadable());
    EXPECT_FALSE(report.headerRead);
  }
}

// Every refusal of a listed section, with where its header starts; a section may have several.
TEST(PackageWalk, NamesEveryRunRefusalOfTheListedSections) {
  using R = RunRefusal;
  struct Case {
    const char* name;
    PackageBuilder package;
    std::vector<std::pair<R, std::uint32_t>> refusals;  // kind, section
  };
  // The window ends at 0x1000000, and only the low 24 address bits count. 0xFFF000 + 0x2000 =
  // 0x1001000 crosses it, while 0x08FFF000 becomes 0xFFF000 and with 0x1000 bytes ends exactly at
  // the top. High area type bits matter when the low byte is 1 or 2: 0x101 is refused, 0x103 is
  // not. Short data is a refusal only for the exact types 1 and 2, so type 0x102 with 0x10 of
  // 0x2000 bytes has two refusals and not three.
  const Case cases[] = {
      {"clean", PackageBuilder().Section(0, 0x100, 1).Section(0x1000, 0x100, 3), {}},
      {"written data cut short",
       PackageBuilder().Section(0, 0x100, 1, 0x80),
       {{R::DataCutShort, 0}}},
      {"skipped data cut short is flashed", PackageBuilder().Section(0, 0x100, 3, 0x80), {}},
      {"area type 0x101", PackageBuilder().Section(0, 0x100, 0x101), {{R::AreaTypeHighBits, 0}}},
      {"area type 0x202", PackageBuilder().Section(0, 0x100, 0x202), {{R::AreaTypeHighBits, 0}}},
      {"area type 0x103 is erased and skipped", PackageBuilder().Section(0, 0x100, 0x103), {}},
      {"empty sections are never refused",
       PackageBuilder().Section(0xFFFFFF00, 0, 0x101).Section(0, 0, 1, 0),
       {}},
      {"crosses the top of the window",
       PackageBuilder().Section(0, 0x100, 1).Section(0xFFF000, 0x2000, 1),
       {{R::BeyondAddressWindow, 1}}},
      {"bits 24-31 alone are not refused", PackageBuilder().Section(0x08FFF000, 0x1000, 1), {}},
      {"every refusal of one section",
       PackageBuilder().Section(0xFFF000, 0x2000, 0x102, 0x10),
       {{R::BeyondAddressWindow, 0}, {R::AreaTypeHighBits, 0}}},
      {"each listed section",
       PackageBuilder()
           .Section(0, 0x100, 0x101)
           .Section(0x1000, 0x100, 0x201)
           .Section(0xFFFF00, 0x200, 1, 0x10),
       {{R::AreaTypeHighBits, 0},
        {R::AreaTypeHighBits, 1},
        {R::BeyondAddressWindow, 2},
        {R::DataCutShort, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageReport report = Walk(c.package);
    // These packages are all sound in structure. A refusal by the run is a separate verdict that
    // leaves Valid() true.
    ASSERT_TRUE(report.Valid());
    std::vector<std::pair<R, std::uint32_t>> actual;
    for (const RunRefusalAt& r : report.runRefusals) {
      actual.emplace_back(r.kind, r.section);
      // Stops the test before the index is used on the next line, which would otherwise read
      // outside the list.
      ASSERT_LT(r.section, report.sections.size());
      EXPECT_EQ(r.headerOffset, report.sections[r.section].headerOffset);
    }
    // The order counts: refusals follow the sections, and within one section the window comes
    // first, then the area type, then the short data.
    EXPECT_EQ(actual, c.refusals);
    EXPECT_EQ(report.RefusedByRun(), !c.refusals.empty());
  }
}

// What makes the run refuse is found in every section, not only the listed ones: past the
// listing the first section of each refusal is named, in a warning too.
TEST(PackageWalk, RefusalsAreFoundPastTheListedSections) {
  // The listing is filled with empty sections, which are not refused. The ten extra ones put the
  // first refused section clearly past the limit, so a refusal can't come from a listed section.
  PackageBuilder package;
  for (std::size_t i = 0; i < MAX_LISTED_SECTIONS + 10; ++i) package.Section(0, 0, 1);
  package.Section(0xFFF000, 0x2000, 3)
      .Section(0x1000, 0x100, 0x101)
      .Section(0x2000, 0x100, 0x101)
      .Section(0x20000, 0x2000, 1, 0x10);
  const PackageReport report = Walk(package);
  ASSERT_TRUE(report.Valid());
  EXPECT_EQ(report.sections.size(), MAX_LISTED_SECTIONS);
  // Indexes count through the whole package. The window is crossed at first, in area 3, which
  // shows that an unwritten area is refused for this too. High type bits appear at first + 1 and
  // first + 2, and the short data is at first + 3.
  const auto first = static_cast<std::uint32_t>(MAX_LISTED_SECTIONS + 10);
  // Four sections are refused, but the second 0x101 adds nothing. If the count were not 3, the
  // pointers used below might be null, so the test stops here.
  ASSERT_EQ(report.runRefusals.size(), 3u) << "past the listing, the first of each kind only";
  EXPECT_EQ(report.FirstRefusal(RunRefusal::BeyondAddressWindow)->section, first);
  EXPECT_EQ(report.FirstRefusal(RunRefusal::AreaTypeHighBits)->section, first + 1);
  EXPECT_EQ(report.FirstRefusal(RunRefusal::DataCutShort)->section, first + 3);
  // The warning kinds that match the three refusals. Crossing the top of the window is called
  // WrapsAddressSpace among the warnings.
  for (const WarningKind kind : {WarningKind::WrapsAddressSpace, WarningKind::AreaTypeHighBits,
                                 WarningKind::TruncatedData}) {
    const auto found = std::find_if(report.warnings.begin(), report.warnings.end(),
                                    [&](const PackageWarning& w) { return w.kind == kind; });
    ASSERT_NE(found, report.warnings.end()) << static_cast<int>(kind);
    // With sectionListed false, the index must not be used on report.sections, which ends before
    // it.
    EXPECT_FALSE(found->sectionListed);
    EXPECT_GE(*found->section, first);
  }
}

// The run walks without listing (one header in memory at a time): its verdict is the report's.
TEST(PackageWalk, ListingNothingChangesNoVerdict) {
  std::vector<PackageBuilder> packages;
  // Packages with a broken structure are included, so the two walks must also agree on where they
  // stop.
  for (const WalkCase& c : WalkCases()) packages.push_back(c.package);
  // The walk cases have no section that crosses the window. This one adds it, and the next two
  // repeat the other refusals in area 2.
  packages.push_back(PackageBuilder().Section(0xFFF000, 0x2000, 1));
  packages.push_back(PackageBuilder().Section(0, 0x100, 0x202));
  packages.push_back(PackageBuilder().Section(0, 0x100, 2, 0x10));
  for (const PackageBuilder& package : packages) {
    const PackageReport full = Walk(package);
    WalkOptions unlisted;
    // A limit of 0 lists no section, but the walk still has to read the headers to reach the same
    // verdict and total.
    unlisted.listLimit = 0;
    const PackageReport bare = Walk(package, unlisted);
    EXPECT_TRUE(bare.sections.empty());
    EXPECT_EQ(bare.Valid(), full.Valid());
    EXPECT_EQ(bare.RefusedByRun(), full.RefusedByRun());
    EXPECT_EQ(bare.total, full.total);
    EXPECT_EQ(bare.sectionsWalked, full.sectionsWalked);
  }
}

// Expected warnings as (kind, section) pairs; overlaps name their first section.
using Expected = std::vector<std::pair<WarningKind, std::optional<std::uint32_t>>>;

// The expected list must be complete: a warning missing from it fails the test just as one that
// isn't raised does. A warning about the package as a whole has no section and is written with
// std::nullopt.
struct WarningCase {
  const char* name;
  PackageBuilder package;
  Expected expected;
};

std::vector<WarningCase> WarningCases() {
  using K = WarningKind;
  // Overlaps are judged on device ranges, after the address is cut to 24 bits and the area type to
  // its low byte. 0x7F000000 lands on 0, and 0xFFFF00 + 0x200 wraps so that its tail covers 0 to
  // 0xFF. Ranges that only touch, 0 to 0xFF and 0x100 to 0x1FF, don't overlap. The long range case
  // puts a section between the two that meet, so comparing neighbours in file order is not enough.
  // Address 0x100 counts as aligned, 0x10 does not. WritesNothing is expected when there is no
  // data length at all, not for a lone area 3 section.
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
      {"empty sections draw no section warnings; the package writes nothing",
       PackageBuilder().Section(0xFF000010, 0, 9).Section(0x10, 0, 1),
       {{K::WritesNothing, std::nullopt}}},
      {"no sections: the package writes nothing",
       PackageBuilder(),
       {{K::WritesNothing, std::nullopt}}},
  };
}

TEST(PackageWarnings, WarnAboutWhatWouldGoWrongOnTheDevice) {
  for (const WarningCase& c : WarningCases()) {
    SCOPED_TRACE(c.name);
    const PackageReport report = Walk(c.package);
    Expected actual;
    for (const PackageWarning& w : report.warnings) actual.emplace_back(w.kind, w.section);
    Expected expected = c.expected;
    // Both lists are sorted, so the order of the warnings is left open, while a repeated warning
    // still makes the lists differ.
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(actual, expected);
  }
}

// A warning about one section carries that section's numbers.
TEST(PackageWarnings, CarryTheNumbersOfTheirSection) {
  // The type is 0x101, and the cut data still draws a warning. As a run refusal, DataCutShort is
  // kept to the exact types 1 and 2.
  const PackageReport report = Walk(PackageBuilder().Section(0x1000, 0x200, 0x101, 0x80));
  const auto cut =
      std::find_if(report.warnings.begin(), report.warnings.end(),
                   [](const PackageWarning& w) { return w.kind == WarningKind::TruncatedData; });
  ASSERT_NE(cut, report.warnings.end());
  EXPECT_EQ(cut->address, 0x1000u);
  EXPECT_EQ(cut->length, 0x200u);
  // The warning carries the full area type from the header, not the low byte 1 that the device
  // would take.
  EXPECT_EQ(cut->areaType, 0x101u);
  EXPECT_EQ(cut->dataPresent, 0x80u);
  EXPECT_TRUE(cut->sectionListed);
}

TEST(PackageWarnings, OverlapNamesBothSectionsAndTheDeviceRange) {
  const PackageReport report =
      Walk(PackageBuilder().Section(0x1000, 0x200, 1).Section(0x1100, 0x200, 1));
  ASSERT_EQ(report.warnings.size(), 1u);
  const PackageWarning& w = report.warnings[0];
  EXPECT_EQ(w.kind, WarningKind::Overlap);
  EXPECT_EQ(w.section, 0u);
  EXPECT_EQ(w.otherSection, 1u);
  EXPECT_EQ(w.areaType, 1u);
  // The shared range of 0x1000 to 0x11FF and 0x1100 to 0x12FF. rangeLast is the last shared byte,
  // not the one after it.
  EXPECT_EQ(w.rangeFirst, 0x1100u);
  EXPECT_EQ(w.rangeLast, 0x11FFu);
}

TEST(PackageWarnings, AnOverlapIsReportedOncePerPair) {
  // Section 0 wraps and is split in two pieces, both of which meet section 1 (whose data
  // is left out: its range covers the whole device).
  const PackageReport report =
      Walk(PackageBuilder().Section(0xFFFF00, 0x200, 1).Section(0, 0x01000000, 1, 0));
  // Counted by kind, because the wrapping section and the absent data draw warnings of their own.
  const auto overlaps =
      std::count_if(report.warnings.begin(), report.warnings.end(),
                    [](const PackageWarning& w) { return w.kind == WarningKind::Overlap; });
  EXPECT_EQ(overlaps, 1);
}

TEST(PackageWarnings, ATotalBeyondTheEnginesSignedCountIsFlagged) {
  // Headers claiming 1.5 GB each; the walk only seeks over the missing data.
  PackageReport report =
      Walk(PackageBuilder().Section(0, 1500000000u, 1, 0).Section(0, 1500000000u, 2, 0));
  // The first section claims data that isn't there, so the second header is sought far past the
  // end of the 80-byte package. The total therefore holds one section's 1500000000, which still
  // fits a signed 32-bit count.
  EXPECT_EQ(report.error.kind, WalkFailure::ShortSectionHeader);
  EXPECT_EQ(report.total, 1500000000u);
  // A small package can't get here by walking: all but its last section need their data present.
  // The total is set by hand above 2147483647 and the warnings are collected again from the
  // changed report.
  report.total = 3000000000u;
  const auto warnings = CollectWarnings(report);
  const auto tooLarge = std::find_if(warnings.begin(), warnings.end(), [](const PackageWarning& w) {
    return w.kind == WarningKind::TotalTooLarge;
  });
  ASSERT_NE(tooLarge, warnings.end());
  EXPECT_EQ(tooLarge->count, 3000000000u);
}

}  // namespace
}  // namespace velora::test
