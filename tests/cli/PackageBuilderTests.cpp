// velora pack's builder: exact bytes, read-back through the inspector and the engine, and
// refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/PackageBuilder.h"
#include "cli/PackageInspector.h"
#include "tests/cli/CliTestSupport.h"
#include "velora/upgrade.h"

namespace velora::cli {
namespace {

using test::ReadBytes;
using test::ScratchDir;
using test::WriteBytes;

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

SectionArgument Arg(std::uint32_t address, std::uint32_t area, std::filesystem::path file,
                 std::array<std::uint8_t, SECTION_INFO_SIZE> info = {}) {
  SectionArgument arg;
  arg.address = address;
  arg.areaType = area;
  arg.file = std::move(file);
  arg.info = info;
  return arg;
}

class cliPackBuilder : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(cliPackBuilder, WritesHeaderSectionsAndDataInTheGivenOrder) {
  const auto boot = test::PatternBytes(5000, 1);
  const auto app = test::PatternBytes(70000, 2);
  const std::vector<std::uint8_t> empty;
  WriteBytes(dir / "boot.bin", boot);
  WriteBytes(dir / "app.bin", app);
  WriteBytes(dir / "empty.bin", empty);
  std::array<std::uint8_t, SECTION_INFO_SIZE> info{};
  for (std::size_t i = 0; i < info.size(); ++i) info[i] = static_cast<std::uint8_t>(0xA0 + i);

  const PackResult result = BuildPackage(0xAABB0011,
                                         {Arg(0x10000, 2, dir / "app.bin"), Arg(0x0, 1, dir / "boot.bin", info),
                                          Arg(0xF0000, 3, dir / "empty.bin")},
                                         dir / "out.bin");
  ASSERT_TRUE(result.ok) << result.error;

  std::vector<std::uint8_t> expected = {0xD1, 0x63, 0x78, 0xBB, 0x11, 0x00, 0xBB, 0xAA, 0, 0, 0, 0, 3, 0, 0, 0};
  auto section = [&](std::uint32_t address, std::uint32_t area, const std::vector<std::uint8_t>& data,
                     const std::array<std::uint8_t, SECTION_INFO_SIZE>& sectionInfo) {
    AppendU32(expected, SECTION_MAGIC);
    AppendU32(expected, address);
    AppendU32(expected, static_cast<std::uint32_t>(data.size()));
    AppendU32(expected, area);
    expected.insert(expected.end(), sectionInfo.begin(), sectionInfo.end());
    expected.insert(expected.end(), data.begin(), data.end());
  };
  section(0x10000, 2, app, {});
  section(0x0, 1, boot, info);
  section(0xF0000, 3, empty, {});
  EXPECT_EQ(ReadBytes(dir / "out.bin"), expected);
  EXPECT_EQ(result.bytesWritten, expected.size());

  const PackageReport report = InspectPackageFile(dir / "out.bin");
  ASSERT_TRUE(report.Valid()) << report.error.reason;
  ASSERT_EQ(report.sections.size(), 3u);
  EXPECT_EQ(report.sections[1].header.address, 0x0u);
  EXPECT_EQ(report.sections[1].header.sectionInfo[15], 0xAF);
  EXPECT_EQ(report.total, 75000u);

  void* ctx = upgrade_OpenDevice(nullptr, (dir / "out.bin").wstring().c_str(), nullptr, nullptr);
  EXPECT_TRUE(upgrade_CheckFile(ctx));
  upgrade_CloseDevice(ctx);

  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"app.bin", "boot.bin", "empty.bin", "out.bin"}));
}

TEST_F(cliPackBuilder, PackageWithoutSectionsIsJustTheHeader) {
  ASSERT_TRUE(BuildPackage(7, {}, dir / "out.bin").ok);
  EXPECT_EQ(ReadBytes(dir / "out.bin"),
            (std::vector<std::uint8_t>{0xD1, 0x63, 0x78, 0xBB, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(cliPackBuilder, OutputMayReplaceOneOfItsOwnInputs) {
  const auto data = test::PatternBytes(3000, 3);
  WriteBytes(dir / "data.bin", data);
  ASSERT_TRUE(BuildPackage(1, {Arg(0, 1, dir / "data.bin")}, dir / "data.bin").ok);
  const auto package = ReadBytes(dir / "data.bin");
  ASSERT_EQ(package.size(), PACKAGE_HEADER_SIZE + SECTION_HEADER_SIZE + data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), package.begin() + PACKAGE_HEADER_SIZE + SECTION_HEADER_SIZE));
}

TEST_F(cliPackBuilder, RefusalsLeaveNoPackageAndKeepAnExistingOne) {
  WriteBytes(dir / "ok.bin", test::PatternBytes(100, 4));
  std::filesystem::create_directory(dir / "folder");
  // Sparse files: their size is what matters, no data is stored.
  { std::ofstream(dir / "huge.bin"); }
  std::filesystem::resize_file(dir / "huge.bin", 0x100000000ull);
  { std::ofstream(dir / "big1.bin"); }
  std::filesystem::resize_file(dir / "big1.bin", 1500000000ull);
  { std::ofstream(dir / "big2.bin"); }
  std::filesystem::resize_file(dir / "big2.bin", 1500000000ull);

  struct Case {
    const char* name;
    std::vector<SectionArgument> sections;
    std::filesystem::path output;
    const char* errorPart;
  };
  const std::vector<Case> cases = {
      {"missing data file", {Arg(0, 1, dir / "ok.bin"), Arg(0x1000, 1, dir / "missing.bin")}, dir / "keep.bin",
       "missing.bin"},
      {"data file is a folder", {Arg(0, 1, dir / "folder")}, dir / "keep.bin", "is a directory"},
      {"data file of 4 GiB", {Arg(0, 1, dir / "huge.bin")}, dir / "keep.bin", "at most 4294967295"},
      {"total beyond 2 GiB", {Arg(0, 1, dir / "big1.bin"), Arg(0, 2, dir / "big2.bin")}, dir / "keep.bin",
       "at most 2147483647"},
      {"output is a folder", {Arg(0, 1, dir / "ok.bin")}, dir / "folder", "is a directory"},
      {"output folder missing", {Arg(0, 1, dir / "ok.bin")}, dir / "nowhere" / "out.bin", "cannot create"},
  };
  const std::vector<std::uint8_t> previous = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "keep.bin", previous);
    const auto before = dir.Entries();
    const PackResult result = BuildPackage(1, c.sections, c.output);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_EQ(ReadBytes(dir / "keep.bin"), previous);
  }
}

}  // namespace
}  // namespace velora::cli
