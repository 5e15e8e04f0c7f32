// velora pack's builder: exact bytes, read-back through the inspector and the engine, and
// refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <fstream>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/pack/PackageBuilder.h"
#include "cli/packages/PackageInspector.h"
#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"
#include "velora/upgrade.h"

namespace velora::cli {
namespace {

using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

// Least significant byte first, whatever the host's byte order: 0xAABB0011 becomes 11 00 BB AA.
void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Leaving out the info gives 16 zero bytes.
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
  ScratchFolder dir;
};

// The expected file is put together here byte by byte, without the builder, and then read back by
// the inspector and the engine. The sections are given with addresses 0x10000, 0 and 0xF0000, so a
// builder that sorted them would fail.
TEST_F(cliPackBuilder, WritesHeaderSectionsAndDataInTheGivenOrder) {
  const auto boot = test::PatternBytes(5000, 1);
  const auto app = test::PatternBytes(70000, 2);
  const std::vector<std::uint8_t> empty;
  WriteBytes(dir / "boot.bin", boot);
  WriteBytes(dir / "app.bin", app);
  WriteBytes(dir / "empty.bin", empty);
  std::array<std::uint8_t, SECTION_INFO_SIZE> info{};
  // Sixteen different bytes, 0xA0 to 0xAF, so a shifted or shortened info shows; the last one is
  // checked again in the report.
  for (std::size_t i = 0; i < info.size(); ++i) info[i] = static_cast<std::uint8_t>(0xA0 + i);

  const PackResult result =
      BuildPackage(0xAABB0011,
                   {Arg(0x10000, 2, dir / "app.bin"), Arg(0x0, 1, dir / "boot.bin", info),
                    Arg(0xF0000, 3, dir / "empty.bin")},
                   dir / "out.bin");
  ASSERT_TRUE(result.ok) << result.error;

  // The package header: the magic 0xBB7863D1 and the product, both low byte first, four zero
  // bytes, then the section count 3.
  std::vector<std::uint8_t> expected = {0xD1, 0x63, 0x78, 0xBB, 0x11, 0x00, 0xBB, 0xAA,
                                        0,    0,    0,    0,    3,    0,    0,    0};
  // Each section is a 32-byte header, four 32-bit fields and 16 bytes of info, with its data
  // directly behind it and no padding. The empty section adds a header alone.
  auto section = [&](std::uint32_t address, std::uint32_t area,
                     const std::vector<std::uint8_t>& data,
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
  // 16 + 3 * 32 + 75000 = 75112 bytes.
  EXPECT_EQ(result.bytesWritten, expected.size());

  const PackageReport report = InspectPackageFile((dir / "out.bin").string());
  // Has to stop the test here, together with the size check, since the lines below index into the
  // sections.
  ASSERT_TRUE(report.Valid()) << FailureReason(report, (dir / "out.bin").string());
  ASSERT_EQ(report.sections.size(), 3u);
  EXPECT_EQ(report.sections[1].header.address, 0x0u);
  EXPECT_EQ(report.sections[1].header.sectionInfo[15], 0xAF);
  // The total counts data only, 70000 + 5000 + 0, without any header.
  EXPECT_EQ(report.total, 75000u);

  void* ctx = upgrade_OpenDevice(nullptr, (dir / "out.bin").wstring().c_str(), nullptr, nullptr);
  EXPECT_TRUE(upgrade_CheckFile(ctx));
  upgrade_CloseDevice(ctx);

  // The exact listing also proves that no temporary file stays behind after a success.
  EXPECT_EQ(dir.Entries(),
            (std::vector<std::string>{"app.bin", "boot.bin", "empty.bin", "out.bin"}));
}

// An empty section list is valid input: the result is 16 bytes with product 7 and a section count
// of 0.
TEST_F(cliPackBuilder, PackageWithoutSectionsIsJustTheHeader) {
  ASSERT_TRUE(BuildPackage(7, {}, dir / "out.bin").ok);
  EXPECT_EQ(ReadBytes(dir / "out.bin"), (std::vector<std::uint8_t>{0xD1, 0x63, 0x78, 0xBB, 7, 0, 0,
                                                                   0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Renaming the new package over an output that is one of its inputs destroys that input; over
// a device node or a FIFO it replaces the node with a regular file.
TEST_F(cliPackBuilder, OutputThatIsAnInputOrNotARegularFileIsRefused) {
  const auto data = test::PatternBytes(3000, 3);
  WriteBytes(dir / "data.bin", data);
  // A hard link is the same file under a second name that no resolving of paths reveals, so the
  // check has to compare the files themselves. The symbolic link and the "." spelling cover paths
  // that differ only as text.
  std::filesystem::create_hard_link(dir / "data.bin", dir / "hard.bin");
  std::filesystem::create_symlink(dir / "data.bin", dir / "soft.bin");
  // Nobody holds the other end, so a builder that simply opened this FIFO for writing would block
  // and hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::filesystem::path output;
    const char* errorPart;
  };
  const Case cases[] = {
      {"the input itself", dir / "data.bin", "same file"},
      {"a hard link to the input", dir / "hard.bin", "same file"},
      {"a symbolic link to the input", dir / "soft.bin", "same file"},
      {"the input through another spelling", dir / "." / "data.bin", "same file"},
      {"a FIFO", dir / "fifo", "not a regular file"},
      {"a device node", "/dev/null", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a temporary file left in the folder is blamed on the case that
    // made it.
    const auto before = dir.Entries();
    const PackResult result = BuildPackage(1, {Arg(0, 1, dir / "data.bin")}, c.output);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_EQ(ReadBytes(dir / "data.bin"), data);
  }
  // Matters when the tests run with rights to change /dev, where a rename could really replace the
  // node.
  EXPECT_EQ(std::filesystem::status("/dev/null").type(), std::filesystem::file_type::character);
}

TEST_F(cliPackBuilder, ReplacedOutputKeepsItsPermissionsAndALinkKeepsPointingAtIt) {
  WriteBytes(dir / "data.bin", test::PatternBytes(100, 5));
  WriteBytes(dir / "out.bin", {1, 2, 3});
  // This is mode 0640, which is neither the 0600 of a file from mkstemp nor the 0644 usual under
  // umask 022, so a new file does not end up with it by chance.
  std::filesystem::permissions(dir / "out.bin", std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write |
                                                    std::filesystem::perms::group_read);
  std::filesystem::create_symlink(dir / "out.bin", dir / "latest.bin");
  // The output is named through the link. Renaming onto the link itself would turn latest.bin into
  // a regular file and leave the old three bytes in out.bin; the next two checks tell these apart.
  ASSERT_TRUE(BuildPackage(1, {Arg(0, 1, dir / "data.bin")}, dir / "latest.bin").ok);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "latest.bin"));
  // 16 + 32 + 100 = 148 bytes, so the new package did reach the link's target.
  EXPECT_EQ(ReadBytes(dir / "out.bin").size(), PACKAGE_HEADER_SIZE + SECTION_HEADER_SIZE + 100);
  EXPECT_EQ(std::filesystem::status(dir / "out.bin").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

// A termination while the package is being written leaves neither a package nor the
// temporary file behind.
TEST_F(cliPackBuilder, TerminatedWhileWritingLeavesNoTemporaryFile) {
  // Sparse, and 16 MiB in each of 90 area types (no section can reach past the device's
  // address window): slow enough to catch in the act.
  { std::ofstream(dir / "big.bin"); }
  // Exactly the 24-bit address range, 0 to 0xFFFFFF. Ninety of them make 1440 MiB, still under the
  // 2147483647-byte limit on the total.
  std::filesystem::resize_file(dir / "big.bin", 0x1000000);
  std::vector<SectionArgument> sections;
  // All sections start at address 0, so each needs an area type of its own not to clash with the
  // others.
  for (std::uint32_t area = 3; area < 93; ++area) sections.push_back(Arg(0, area, dir / "big.bin"));
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // The builder runs in a child process so that the signal ends only that one. The child leaves
  // through _exit and so runs neither the fixture's destructors nor the remaining tests.
  if (child == 0) {
    BuildPackage(1, sections, dir / "out.bin");
    ::_exit(0);
  }
  bool writing = false;
  // Polls for the temporary file by the ".tmp-" in its name, up to 2000 times with a millisecond
  // between looks, and gives up after that instead of hanging.
  for (int i = 0; i < 2000 && !writing; ++i) {
    for (const std::string& name : dir.Entries())
      writing = writing || name.find(".tmp-") != std::string::npos;
    if (!writing) ::usleep(1000);
  }
  ::kill(child, SIGTERM);
  // The child is signalled and reaped before the first assertion, because a failing ASSERT returns
  // at once and would leave the process running.
  int status = 0;
  ::waitpid(child, &status, 0);
  // These two tell a badly timed run from a wrong result: either no temporary file was seen, or
  // the child exited before the signal could end it.
  ASSERT_TRUE(writing) << "the package was never seen being written";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the package was complete before the signal";
  // The child must die of SIGTERM itself; cleaning up and then exiting with a code would already
  // fail the check above.
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"big.bin"}));
}

TEST_F(cliPackBuilder, RefusalsLeaveNoPackageAndKeepAnExistingOne) {
  WriteBytes(dir / "ok.bin", test::PatternBytes(100, 4));
  std::filesystem::create_directory(dir / "folder");
  // Sparse files: their size is what matters, no data is stored.
  { std::ofstream(dir / "huge.bin"); }
  // 4 GiB is one byte more than the 32-bit length field of a section can express.
  std::filesystem::resize_file(dir / "huge.bin", 0x100000000ull);
  { std::ofstream(dir / "big1.bin"); }
  // Each of the two files fits on its own; only their sum of 3000000000 bytes passes the limit of
  // 2147483647.
  std::filesystem::resize_file(dir / "big1.bin", 1500000000ull);
  { std::ofstream(dir / "big2.bin"); }
  std::filesystem::resize_file(dir / "big2.bin", 1500000000ull);

  struct Case {
    const char* name;
    std::vector<SectionArgument> sections;
    std::filesystem::path output;
    const char* errorPart;
  };
  // The missing file comes second, after one that can be read, so the refusal must hold even when
  // the first section is fine. Most cases aim at keep.bin, which already exists; the last two have
  // an output path that cannot be written.
  const std::vector<Case> cases = {
      {"missing data file",
       {Arg(0, 1, dir / "ok.bin"), Arg(0x1000, 1, dir / "missing.bin")},
       dir / "keep.bin",
       "missing.bin"},
      {"data file is a folder", {Arg(0, 1, dir / "folder")}, dir / "keep.bin", "is a directory"},
      {"data file of 4 GiB", {Arg(0, 1, dir / "huge.bin")}, dir / "keep.bin", "at most 4294967295"},
      {"total beyond 2 GiB",
       {Arg(0, 1, dir / "big1.bin"), Arg(0, 2, dir / "big2.bin")},
       dir / "keep.bin",
       "at most 2147483647"},
      {"output is a folder", {Arg(0, 1, dir / "ok.bin")}, dir / "folder", "is a directory"},
      {"output folder missing",
       {Arg(0, 1, dir / "ok.bin")},
       dir / "nowhere" / "out.bin",
       "cannot create"},
  };
  const std::vector<std::uint8_t> previous = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, before the listing is taken, so damage from one case does not
    // carry over to the next.
    WriteBytes(dir / "keep.bin", previous);
    const auto before = dir.Entries();
    const PackResult result = BuildPackage(1, c.sections, c.output);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
    // An unchanged listing rules out a temporary file as well as a folder "nowhere" created on the
    // way.
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_EQ(ReadBytes(dir / "keep.bin"), previous);
  }
}

}  // namespace
}  // namespace velora::cli
