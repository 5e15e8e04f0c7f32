// The engine's package report as the command line words it: the reason a package is invalid
// or unreadable, and each warning as a sentence with its numbers. (The walk itself is tested
// with the engine.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "cli/packages/PackageInspector.h"
#include "engine/package/PackageSource.h"
#include "engine/package/PackageWalk.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

using test::PackageBuilder;

// The source gets only a pointer and a size, so the bytes are kept in a local that outlives it.
PackageReport Walk(const PackageBuilder& package) {
  const std::vector<std::uint8_t> bytes = package.Bytes();
  MemorySource source(bytes.data(), bytes.size());
  return WalkPackage(source);
}

TEST(cliInspectorText, InvalidPackagesSayWhereAndWhy) {
  const std::vector<std::uint8_t> header = PackageBuilder().Bytes();
  // One byte less than the package header. The source is built by hand here because Walk takes a
  // whole PackageBuilder package.
  const std::vector<std::uint8_t> fifteen(header.begin(), header.begin() + 15);
  MemorySource shortSource(fifteen.data(), fifteen.size());
  EXPECT_EQ(FailureReason(WalkPackage(shortSource), "p.bin"),
            "the package header needs 16 bytes, the file holds 15");

  // Offsets add up from the 16-byte package header and 32-byte section headers: 16 + 32 + 10 = 58
  // and 16 + 32 + 100 = 148. In the last case section 0 claims 100 bytes but brings 20, so the
  // file ends at 68 + 32 + 10 = 110; the walk goes by the claimed length, expects the next header
  // at 148 and reports 38 bytes missing.
  const std::pair<PackageBuilder, std::string> cases[] = {
      {PackageBuilder().Magic(0x12), "the package magic is 0x00000012, expected 0xBB7863D1"},
      {PackageBuilder().Section(0, 10, 1).Section(0x100, 10, 1, 10, 0xBB7863DE),
       "section 1 header at offset 58 has magic 0xBB7863DE, expected 0xBB7863DD"},
      {PackageBuilder().Section(0, 100, 1).SectionCount(3),
       "section 1 header at offset 148 needs 32 bytes, the file holds 0 there; the header claims "
       "3 sections"},
      {PackageBuilder().Section(0, 100, 1, 20).Section(0x100, 10, 1),
       "section 1 header at offset 148 needs 32 bytes, the file holds 0 there (the file ends at "
       "110, the previous section's data is 38 bytes short); the header claims 2 sections"},
  };
  for (const auto& [package, reason] : cases) {
    SCOPED_TRACE(reason);
    EXPECT_EQ(FailureReason(Walk(package), "p.bin"), reason);
  }
  // A valid package has an empty reason, so the text can be asked for without checking first.
  EXPECT_EQ(FailureReason(Walk(PackageBuilder()), "p.bin"), "");
}

// What cannot be read is named for what it is, as the system tells it.
TEST(cliInspectorText, UnreadableFilesSayWhatTheyAre) {
  test::ScratchFolder dir;
  // No writer ever opens this FIFO; an inspector that opened it the plain way would wait for one
  // forever.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    WalkFailure kind;
    const char* reason;
  };
  // A folder counts as CannotOpen, whereas a FIFO and a character device are NotRegularFile.
  // /dev/zero has no end, so it must be turned down by its type and not by reading it.
  const Case cases[] = {
      {(dir / "missing.bin").string(), WalkFailure::CannotOpen, "No such file or directory"},
      {dir.Path().string(), WalkFailure::CannotOpen, ": it is a directory"},
      {(dir / "fifo").string(), WalkFailure::NotRegularFile,
       "it is a FIFO (named pipe), not a regular file"},
      {"/dev/zero", WalkFailure::NotRegularFile, "it is a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PackageReport report = InspectPackageFile(c.path);
    EXPECT_EQ(report.error.kind, c.kind);
    EXPECT_TRUE(report.Unreadable());
    const std::string reason = FailureReason(report, c.path);
    // The reason has to begin with the path as given; the system's wording is then looked for
    // anywhere in it.
    EXPECT_EQ(reason.rfind("cannot open " + c.path, 0), 0u) << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

// A POSIX name need not be UTF-8, and the engine opens files by wide paths: such a file still
// reaches the engine, which judges it as it judges any other.
TEST(cliInspectorText, NamesThatAreNotUtf8ReachTheEngine) {
  test::ScratchFolder dir;
  // The byte 0xFF occurs nowhere in UTF-8, and 0xE9 opens a three-byte sequence that the following
  // dot breaks off, so a strict conversion to a wide path fails on either.
  const std::string odd = (dir / std::string("fw-\xff-\xe9")).string();
  test::WriteBytes(odd + ".bin", PackageBuilder().Section(0, 0x100, 1).Bytes());
  const PackageReport valid = InspectPackageFile(odd + ".bin");
  EXPECT_TRUE(valid.Valid());
  EXPECT_EQ(valid.sections.size(), 1u);

  // A name garbled on the way would give CannotOpen, so NotRegularFile proves that the engine
  // found this very file.
  ASSERT_EQ(::mkfifo((odd + ".fifo").c_str(), 0600), 0);
  const PackageReport fifo = InspectPackageFile(odd + ".fifo");
  EXPECT_EQ(fifo.error.kind, WalkFailure::NotRegularFile);
  EXPECT_NE(FailureReason(fifo, odd + ".fifo").find("a FIFO"), std::string::npos);

  EXPECT_EQ(InspectPackageFile(odd + ".missing").error.kind, WalkFailure::CannotOpen);
}

// The first warning of `kind` in the package's report, worded.
std::string MessageOf(const PackageBuilder& package, WarningKind kind) {
  const PackageReport report = Walk(package);
  const auto found = std::find_if(report.warnings.begin(), report.warnings.end(),
                                  [&](const PackageWarning& w) { return w.kind == kind; });
  // Without such a warning the result is empty, which matches no expected message, so the case
  // fails instead of reading past the list.
  return found == report.warnings.end() ? std::string() : WarningText(*found);
}

// A package may raise other warnings besides the one meant; MessageOf picks by kind, so each case
// checks a single sentence.
TEST(cliInspectorText, EveryWarningNamesItsSectionAndNumbers) {
  using K = WarningKind;
  struct Case {
    PackageBuilder package;
    WarningKind kind;
    const char* message;
  };
  // The numbers follow from the sections: 512 - 128 = 384 bytes missing; 0x1000-0x11FF and
  // 0x1100-0x12FF share 0x1100-0x11FF; the trailer starts at 16 + 32 + 256 = 304; 0x7F001000 keeps
  // its low 24 bits, 0x001000. The same shortened data is worded differently in area types 1 and
  // 3, as only the first leads to a refusal. Area type 0x103 is 259 and is sent as 3, while 257 is
  // sent as 1, a type that is written, and so gets a warning kind of its own.
  const Case cases[] = {
      {PackageBuilder().Section(0, 0x100, 1).Section(0x1000, 0x200, 1, 0x80), K::TruncatedData,
       "section 1: data is 384 bytes shorter than its length (128 of 512 bytes present); the run "
       "refuses such a package before the device is opened (a half-downloaded file would "
       "otherwise be erased in and never written)"},
      {PackageBuilder().Section(0x1000, 0x200, 3, 0x80), K::TruncatedData,
       "section 0: data is 384 bytes shorter than its length (128 of 512 bytes present); its data "
       "is skipped, so only the erase takes place"},
      {PackageBuilder().Section(0x1000, 0x200, 1).Section(0x1100, 0x200, 1), K::Overlap,
       "sections 0 and 1 overlap in area type 1 at device addresses 0x001100-0x0011FF; the later "
       "one overwrites the earlier"},
      {PackageBuilder().Section(0, 0x100, 1).Trailer(3), K::TrailingBytes,
       "3 bytes after the last section (from offset 304) are ignored"},
      {PackageBuilder().Section(0x7F001000, 0x100, 1), K::HighAddressBits,
       "section 0: address 0x7F001000 has bits 24-31 set; they are not sent, the device receives "
       "0x001000"},
      {PackageBuilder().Section(0xFFF000, 0x2000, 1), K::WrapsAddressSpace,
       "section 0: range 0xFFF000 + 8192 bytes runs past the top of the device's 24-bit address "
       "space (0xFFFFFF); no device can hold it, and the run refuses the package before the "
       "device is opened"},
      {PackageBuilder().Section(0, 0x100, 3), K::AreaNotProgrammed,
       "section 0: area type 3 is erased and receives its section information, but its data is "
       "not written"},
      {PackageBuilder().Section(0, 0x100, 0x103), K::AreaNotProgrammed,
       "section 0: area type 259 is erased and receives its section information, but its data is "
       "not written; only the low 8 bits are sent, so the device erases area type 3"},
      {PackageBuilder().Section(0x10000, 0x100, 257), K::AreaTypeHighBits,
       "section 0: area type 257 (0x00000101) is sent as area type 1, so the device would erase "
       "the range in area 1, but only area types 1 and 2 exactly are written: the range would be "
       "left erased, and the run refuses the package before the device is opened"},
      {PackageBuilder().Section(0x10, 0x100, 1), K::UnalignedAddress,
       "section 0: address 0x00000010 is not a multiple of 256; on Linux the USB stack refuses "
       "its erase and write requests"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WarningKindName(c.kind));
    EXPECT_EQ(MessageOf(c.package, c.kind), c.message);
  }

  // Made by hand with only kind and count set, which spares building a package of 3000000000
  // bytes.
  PackageWarning total;
  total.kind = K::TotalTooLarge;
  total.count = 3000000000u;
  EXPECT_EQ(WarningText(total),
            "package total of 3000000000 bytes exceeds 2147483647; the engine's progress "
            "weighting overflows");
}

// Past the listing the first section of each of the run's refusals is named, without numbers.
TEST(cliInspectorText, RefusalsPastTheListingAreNamed) {
  PackageBuilder package;
  // These fill the listing and two places beyond it, as sections 0 to 65537, so the three faulty
  // ones after them are 65538 to 65540. The one with missing data has to come last: the walk goes
  // by claimed lengths and would not find a header behind it.
  for (std::size_t i = 0; i < MAX_LISTED_SECTIONS + 2; ++i) package.Section(0, 0, 1);
  package.Section(0xFFF000, 0x2000, 3)
      .Section(0x1000, 0x100, 0x101)
      .Section(0x20000, 0x2000, 1, 0x10);
  const PackageReport report = Walk(package);
  std::vector<std::string> messages;
  for (const PackageWarning& w : report.warnings) messages.push_back(WarningText(w));
  // Five sections lie past the listing, the two empty ones and the three faulty ones. The refusals
  // come in a fixed order by kind, missing data first, not in the order of the sections.
  const std::vector<std::string> expected = {
      "5 sections after the first 65536 are not listed, nor checked for overlaps",
      "section 65540: data is shorter than its length; the run refuses such a package",
      "section 65539: area type above 255 is sent as area type 1 or 2 and would be left erased; "
      "the run refuses such a package",
      "section 65538: range runs past the device's 24-bit address space; the run refuses such a "
      "package",
  };
  // Comparing the whole list also shows that the thousands of empty sections at address 0 raise no
  // overlap warning.
  EXPECT_EQ(messages, expected);
}

}  // namespace
}  // namespace velora::cli
