// The built velora binary, run as a user runs it, against the simulated bootloader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

using test::Lines;
using test::ReadBytes;
using test::RunVelora;
using test::RunVeloraWith;
using test::ScratchFolder;
using test::WriteBytes;

// The ternary guards back(), which is undefined on an empty vector, so a run that printed nothing
// gives "" and the caller's comparison fails with a readable message. The result is a copy,
// because the vector of lines ends with this function.
std::string LastLine(const std::string& text) {
  const auto lines = Lines(text);
  return lines.empty() ? "" : lines.back();
}

// GoogleTest builds a new fixture object for each TEST_F, so input files, package and flash images
// are made anew under that test's own dir. A test may therefore damage the package or pre-fill an
// image without affecting another test.
class cliVelora : public ::testing::Test {
 protected:
  // The same bytes go to disk and stay in the members: pack reads the files, and ExpectAt later
  // compares the flash images with the members. The sizes matter to other tests: 20000 + 100000 +
  // 4096 = 124096 is the total that inspect must report.
  void SetUp() override {
    boot = test::PatternBytes(20000, 11);
    app = test::PatternBytes(100000, 12);
    config = test::PatternBytes(4096, 13);
    WriteBytes(dir / "boot.bin", boot);
    WriteBytes(dir / "app.bin", app);
    WriteBytes(dir / "config.bin", config);
  }

  // The three-section package of the demo: boot in area 1, application in area 2 and a
  // configuration area that is erased but not programmed.
  std::string PackDemo(const std::string& product = "0xAABB0011") {
    // A section argument reads address:area:file, with an optional fourth part of 32 hex digits
    // that inspect shows again as sectionInfo. The order here is kept in the package: boot is
    // section 0, the application section 1 and the configuration the last one, which the cut-short
    // test relies on.
    const std::string out = (dir / "firmware.bin").string();
    const auto result = RunVelora(
        {"pack", "--product", product, "-o", out, "--section",
         "0x000000:1:" + (dir / "boot.bin").string() + ":00112233445566778899aabbccddeeff",
         "--section", "0x010000:2:" + (dir / "app.bin").string(), "--section",
         "0x0f0000:3:" + (dir / "config.bin").string()});
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function returning a string. A failed pack is thus reported here, and the caller goes on
    // with the path.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return out;
  }

  // Images are named flash1.img for area 1 and flash2.img for area 2, and tests read them back by
  // these names. The extra settings are appended as they stand, so they must bring their own
  // leading comma, as in ",log=...".
  std::string SimDevice(const std::string& extra = "") const {
    return "sim:image1=" + (dir / "flash1.img").string() +
           ",image2=" + (dir / "flash2.img").string() + extra;
  }

  // Compares data with the image bytes from address on; bytes outside that range are not looked
  // at.
  static void ExpectAt(const std::vector<std::uint8_t>& image, std::size_t address,
                       const std::vector<std::uint8_t>& data) {
    // The size has to be checked first, or std::equal would read past the image's end. For the
    // application at 0x10000 the image needs at least 65536 + 100000 = 165536 bytes. A failed
    // ASSERT leaves this helper only; the calling test continues.
    ASSERT_GE(image.size(), address + data.size());
    EXPECT_TRUE(
        std::equal(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(address)));
  }

  ScratchFolder dir;
  std::vector<std::uint8_t> boot, app, config;
};

TEST_F(cliVelora, PackThenFlashWritesEverySectionToItsAddress) {
  const std::string package = PackDemo();
  const auto check = RunVelora({"check", package});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("valid package"), std::string::npos);

  // The simulator settings name no product, yet the package for 0xAABB0011 is accepted: that is
  // the product the simulated device reports by default.
  const auto flash = RunVelora({"flash", "--device", SimDevice(), package});
  EXPECT_EQ(flash.exitCode, 0) << flash.out << flash.err;
  // The result on stdout; progress on stderr, not a terminal: at most one line per 10 %.
  EXPECT_EQ(flash.out, "upgrade ok\n");
  // Each names the device shortly: not by a "sim:" path with all its settings.
  int progressLines = 0;
  for (const std::string& line : Lines(flash.err)) {
    // Stderr also carries warnings, so a line counts as progress when it ends in '%' and has ": "
    // after a device name. The empty() test must come first, since back() needs at least one
    // character.
    if (line.empty() || line.back() != '%' || line.find(": ") == std::string::npos) continue;
    ++progressLines;
    EXPECT_EQ(line.find("sim:"), std::string::npos) << line;
  }
  EXPECT_GE(progressLines, 2);
  // Steps of 10 % from 0 to 100 make 11 lines at the most. The lower bound of 2 shows that
  // progress is reported along the way and not just once.
  EXPECT_LE(progressLines, 11);
  EXPECT_NE(flash.err.find("area type 3"), std::string::npos) << "the pre-flight warning is shown";

  const auto flash1 = ReadBytes(dir / "flash1.img");
  const auto flash2 = ReadBytes(dir / "flash2.img");
  ExpectAt(flash1, 0x0, boot);
  ExpectAt(flash2, 0x10000, app);
  // Area 3 is not programmed: nothing of the configuration appears in either image.
  EXPECT_LT(flash1.size(), 0xF0000u);
  EXPECT_LT(flash2.size(), 0xF0000u);
}

TEST_F(cliVelora, FlashJsonPutsTheResultOnStdoutAndProgressOnStderr) {
  const std::string package = PackDemo();
  const auto flash = RunVelora({"flash", "--json", "--device", SimDevice(), package});
  EXPECT_EQ(flash.exitCode, 0) << flash.err;
  int lastPercent = 0;
  int progressEvents = 0;
  // parse throws on text that is not JSON, which fails the test: with --json, stderr must hold
  // JSON events and no plain messages mixed in. Warnings may come between the progress events, so
  // they are skipped before the percent is read.
  for (const std::string& line : Lines(flash.err)) {
    const auto event = nlohmann::json::parse(line);
    EXPECT_EQ(event["schema"], 1);
    if (event["event"] == "warning") continue;
    ASSERT_EQ(event["event"], "progress") << line;
    // Unlike the plain progress lines, which show a short name, the JSON events carry the device
    // path in full, so that a script can match them to the path it passed.
    EXPECT_EQ(event["device"], SimDevice());
    const int percent = event["percent"];
    // The percent may repeat but must never fall. The first event is compared with 0, and after
    // the loop lastPercent holds the final one, which has to have reached 90.
    EXPECT_GE(percent, lastPercent);
    lastPercent = percent;
    ++progressEvents;
  }
  EXPECT_GE(progressEvents, 2);
  EXPECT_LE(progressEvents, 11);
  EXPECT_GE(lastPercent, 90);
  const auto lines = Lines(flash.out);
  // Exactly one line is allowed on stdout, so a script can parse the whole output as the result
  // without searching for it.
  ASSERT_EQ(lines.size(), 1u) << flash.out;
  const auto result = nlohmann::json::parse(lines.back());
  EXPECT_EQ(result["schema"], 1);
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["device"], SimDevice());
  EXPECT_EQ(result["message"], "upgrade ok");
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["exit_code"], 0);
  EXPECT_EQ(result["product_id"], 0xAABB0011u);
  EXPECT_EQ(result["package_size"], ReadBytes(package).size());
}

TEST_F(cliVelora, FailedRunsShowTheProgramsTextAndExitNonZero) {
  const std::string package = PackDemo();
  const std::string otherProduct = (dir / "other.bin").string();
  // Without a --section, pack still succeeds and makes a package with no sections. That is enough
  // here, as the device refuses it for its product.
  ASSERT_EQ(RunVelora({"pack", "--product", "0x1", "-o", otherProduct}).exitCode, 0);
  struct Case {
    const char* name;
    std::string device;
    std::string package;
    const char* text;
    int exitCode;
  };
  // A package that cannot be opened exits with 1, as against 3 for one that opens but is refused.
  const auto missing =
      RunVelora({"flash", "--device", SimDevice(), (dir / "missing.bin").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("open file fail!: cannot open the package"), std::string::npos)
      << missing.err;
  const std::vector<Case> cases = {
      // Refused before anything was erased: the package does not fit the device.
      {"package for another product", SimDevice(), otherProduct, "open file fail!", 3},
      // As when no device is found.
      {"device that does not open", "/dev/velora-no-such-device", package, "open device fail!", 4},
      {"device gone before the first erase", "sim:unplug=1", package, "erase flash fail!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto flash = RunVelora({"flash", "--device", c.device, c.package});
    EXPECT_EQ(flash.exitCode, c.exitCode) << flash.out << flash.err;
    // The short outcome is the last line of stdout, while the reason goes to stderr; that is why
    // the product mismatch below is looked for in err.
    EXPECT_EQ(LastLine(flash.out), c.text);
  }
  const auto mismatch = RunVelora({"flash", "--device", SimDevice(), otherProduct});
  EXPECT_NE(
      mismatch.err.find(
          "the device reports product 0xAABB0011 but the package is built for product 0x00000001"),
      std::string::npos)
      << mismatch.err;
}

TEST_F(cliVelora, CutShortPackageIsRefusedBeforeAnythingIsErased) {
  // A cut-short section that is not programmed is only seeked over: no refusal.
  const std::string demo = PackDemo();
  // The configuration is the package's last section, so dropping 100 bytes at the end leaves it
  // 3996 of its 4096 bytes. It has area type 3, which is not programmed, so the run only warns.
  auto demoBytes = ReadBytes(demo);
  demoBytes.resize(demoBytes.size() - 100);
  WriteBytes(demo, demoBytes);
  const auto skipped = RunVelora({"flash", "--device", SimDevice(), demo});
  EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
  EXPECT_NE(skipped.err.find("shorter than its length"), std::string::npos) << skipped.err;

  // The area-2 section is packed first and the area-1 section last, so that the cut falls into a
  // section that is programmed.
  const std::string package = (dir / "cut.bin").string();
  ASSERT_EQ(RunVelora({"pack", "--product", "0xAABB0011", "-o", package, "--section",
                       "0:2:" + (dir / "config.bin").string(), "--section",
                       "0:1:" + (dir / "boot.bin").string()})
                .exitCode,
            0);
  auto bytes = ReadBytes(package);
  bytes.resize(bytes.size() - 100);  // the area-1 section loses 100 data bytes
  WriteBytes(package, bytes);
  // 128 KiB of 0x5A stand for older firmware in both images. An erase or a write would change
  // these bytes, so equality after the refusal proves that the flash was left alone.
  const std::vector<std::uint8_t> previous(0x20000, 0x5A);
  WriteBytes(dir / "flash1.img", previous);
  WriteBytes(dir / "flash2.img", previous);

  const auto refused = RunVelora({"flash", "--device", SimDevice(), package});
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadBytes(dir / "flash1.img"), previous);
  EXPECT_EQ(ReadBytes(dir / "flash2.img"), previous);

  // With --force the run goes ahead and fails by itself. The test asks just for a non-zero code
  // and no "upgrade ok"; it does not compare the images, which may have changed by then.
  const auto forced = RunVelora({"flash", "--force", "--device", SimDevice(), package});
  EXPECT_NE(forced.exitCode, 0);
  EXPECT_NE(LastLine(forced.out), "upgrade ok");
}

TEST_F(cliVelora, InspectAndCheckReportPackagesForScriptsAndPeople) {
  const std::string package = PackDemo();
  const auto inspect = RunVelora({"inspect", "--json", package});
  ASSERT_EQ(inspect.exitCode, 0) << inspect.err;
  const auto doc = nlohmann::json::parse(inspect.out);
  EXPECT_EQ(doc["valid"], true);
  EXPECT_EQ(doc["header"]["productId"], 0xAABB0011u);
  ASSERT_EQ(doc["sections"].size(), 3u);
  // The fourth part of the boot section's argument comes back as the same hex text, so pack and
  // inspect agree on the byte order.
  EXPECT_EQ(doc["sections"][0]["sectionInfo"], "00112233445566778899aabbccddeeff");
  EXPECT_EQ(doc["sections"][1]["address"], 0x10000);
  EXPECT_EQ(doc["total"], 124096);
  ASSERT_EQ(doc["warnings"].size(), 1u);
  // The package is valid in spite of this warning, which is about the configuration in area 3.
  // Warnings alone do not change the exit code.
  EXPECT_EQ(doc["warnings"][0]["kind"], "area-not-programmed");

  const auto text = RunVelora({"inspect", package});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("0xAABB0011"), std::string::npos);
  EXPECT_NE(text.out.find("verdict   valid"), std::string::npos);

  auto bytes = ReadBytes(package);
  // XOR with 0xFF flips all bits of the byte, so it differs from the old value whatever that was.
  // The header takes offsets 0 to 15, which makes 16 the first byte of the first section and the
  // offset that check must name.
  bytes[16] ^= 0xFF;  // first section magic
  WriteBytes(package, bytes);
  const auto bad = RunVelora({"check", package});
  EXPECT_EQ(bad.exitCode, 3);
  EXPECT_NE(bad.out.find("offset 16"), std::string::npos) << bad.out;
  const auto badInspect = RunVelora({"inspect", "--json", package});
  EXPECT_EQ(badInspect.exitCode, 3);
  EXPECT_EQ(nlohmann::json::parse(badInspect.out)["error"]["kind"], "bad-section-magic");

  // A missing file exits with 1 and a damaged package with 3, so a script can tell the two apart.
  EXPECT_EQ(RunVelora({"check", (dir / "missing.bin").string()}).exitCode, 1);
}

TEST_F(cliVelora, AlignmentWarningConcernsTheUsbStackNotTheSimulator) {
  const std::string package = (dir / "unaligned.bin").string();
  // 0x10 is 16, which is not a multiple of 256. Pack warns about it on stderr but still writes the
  // package and exits with 0.
  const auto pack = RunVelora({"pack", "--product", "0xAABB0011", "-o", package, "--section",
                               "0x10:1:" + (dir / "boot.bin").string()});
  ASSERT_EQ(pack.exitCode, 0);
  EXPECT_NE(pack.err.find("not a multiple of 256"), std::string::npos) << pack.err;
  EXPECT_NE(RunVelora({"inspect", package}).out.find("not a multiple of 256"), std::string::npos);

  // The simulator's prefix in any case is the simulator, for the warning as for the transport.
  for (const std::string& device : {SimDevice(), "SIM:" + SimDevice().substr(4)}) {
    const auto flash = RunVelora({"flash", "--device", device, package});
    EXPECT_EQ(flash.exitCode, 0) << device;
    // Flashing to the simulator must not repeat the warning that pack and inspect gave for the
    // same package, and the data must still land at the unaligned address 0x10.
    EXPECT_EQ(flash.err.find("multiple of 256"), std::string::npos) << device << ": " << flash.err;
    ExpectAt(ReadBytes(dir / "flash1.img"), 0x10, boot);
  }
}

TEST_F(cliVelora, InfoShowsTheDevicesIdentity) {
  // Commas separate the settings, so the values may contain spaces, as "Board X" does. The product
  // set here is one that info has no name for, hence "unknown" in the output; the default product
  // further down is reported as known.
  const std::string device = "sim:product=0x12345678,info1=Board X,info2=rev B,app=app 2.1,odm=7";
  const auto text = RunVelora({"info", "--device", device});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("unknown (0:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\"Board X\", \"rev B\""), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\"app 2.1\""), std::string::npos);

  // The arguments hold no --device here; the device is handed to RunVelora separately. Its odm=200
  // has to come back as the number 200.
  const auto json = RunVelora({"info", "--json"}, "sim:odm=200");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["productType"]["known"], true);
  EXPECT_EQ(doc["appInfo"]["odmType"], 200);

  const auto gone = RunVelora({"info", "--device", "/dev/velora-no-such-device"});
  EXPECT_EQ(gone.exitCode, 4);  // no device there
  EXPECT_NE(gone.err.find("could not be queried"), std::string::npos);
}

// Packages that are structurally valid yet must not be flashed are refused before the device
// is touched, whatever section carries the problem; with --force the engine's run refuses them
// itself, and the dry run says so.
TEST_F(cliVelora, FlashRefusesWhatWouldLeaveTheDeviceErasedOrOverwriteItsBottom) {
  // The text in why must appear in the messages, so a case passes when it is refused for its own
  // reason and not for some other one.
  struct Case {
    const char* name;
    test::PackageBuilder package;
    const char* why;
  };
  // The 70,000 empty sections are harmless, and the faulty one comes last: it declares 8192 bytes
  // but holds 100. The check before flashing therefore has to walk the whole package, and the
  // number is too large for a 16-bit section count (65,535).
  test::PackageBuilder manySections(0xAABB0011);
  for (int i = 0; i < 70000; ++i) manySections.Section(0x1000, 0, 1);
  manySections.Section(0x10000, 8192, 1, 100);  // the last of 70,001 sections is cut short
  // Area type 257 is 0x101, whose low byte is 1, so it is sent as area type 1. In the last case
  // 0x00FFF000 + 0x2000 = 0x01001000, which is 0x1000 past the end of the 24-bit space at
  // 0x01000000.
  const Case cases[] = {
      {"area type 257 (erased in area 1, never written)",
       test::PackageBuilder().Section(0x10000, 4096, 257), "above 255"},
      {"cut short after 70,000 sections", manySections, "less data than its length"},
      {"range crossing the top of the 24-bit window",
       test::PackageBuilder().Section(0x00FFF000, 8192, 1), "24-bit address space"},
  };
  const std::vector<std::uint8_t> previous(0x20000, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = (dir / "refused.bin").string();
    WriteBytes(package, c.package.Bytes());
    // The image is filled again in each round, so that a change made in one case cannot show up in
    // the next.
    WriteBytes(dir / "flash1.img", previous);
    const auto refused = RunVelora({"flash", "--device", SimDevice(), package});
    EXPECT_EQ(refused.exitCode, 3) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(c.why), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadBytes(dir / "flash1.img"), previous);

    // Forced past the command's refusal, the run refuses it before any erase: still exit 3.
    const auto forced = RunVelora({"flash", "--force", "--device", SimDevice(), package});
    EXPECT_EQ(forced.exitCode, 3) << forced.out << forced.err;
    EXPECT_EQ(LastLine(forced.out), "open file fail!");
    EXPECT_NE(forced.err.find(c.why), std::string::npos) << forced.err;
    EXPECT_EQ(ReadBytes(dir / "flash1.img"), previous);

    // The dry run has to foretell what the real run does, so it needs the same exit code 3 and the
    // same reason, here on stdout.
    const auto dry = RunVelora({"flash", "--dry-run", "--force", "--device", SimDevice(), package});
    EXPECT_EQ(dry.exitCode, 3) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("dry run refused: "), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(c.why), std::string::npos) << dry.out;
  }
  // inspect explains the area type.
  WriteBytes(dir / "area.bin", test::PackageBuilder().Section(0x10000, 4096, 257).Bytes());
  const auto inspect = RunVelora({"inspect", (dir / "area.bin").string()});
  EXPECT_NE(inspect.out.find("is sent as area type 1"), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("left erased"), std::string::npos) << inspect.out;
}

// A FIFO never delivers data to a reader without a writer; a device node is no package.
// A package path longer than the engine's path field still works: the command holds the file
// open and the engine reads it through the descriptor. Every command agrees.
TEST_F(cliVelora, LongPackagePathsWorkInEveryCommand) {
  std::filesystem::path folder = dir.Path();
  while (folder.string().size() < 300) folder /= std::string(60, 'd');
  // Each added part is 60 characters long, within the usual limit of 255 for one name, so the path
  // grows past 300 by depth. The nested folders do not exist yet and must be made before the copy.
  std::filesystem::create_directories(folder);
  const std::string package = (folder / "fw.bin").string();
  std::filesystem::copy_file(PackDemo(), package);
  ASSERT_GE(package.size(), 300u);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // The two flash cases name the same device, but the dry run comes first, so the images are still
  // missing when it runs.
  const std::vector<Case> cases = {
      {"check", {"check", package}},
      {"inspect", {"inspect", package}},
      {"dry run", {"flash", "--dry-run", "--device", SimDevice(), package}},
      {"flash", {"flash", "--device", SimDevice(), package}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = RunVelora(c.args);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  }
}

// A size check is not enough for these files, as a FIFO and a device node both report size 0.
// Opening a FIFO for reading blocks until a writer comes, and /dev/zero never ends, so a command
// that read on would hang.
TEST_F(cliVelora, NonRegularFilesAreRefusedAtOnceWithTheirKind) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Both entries are spelled as std::string because a braced list in a range-for needs one common
  // element type.
  for (const std::string& path : {(dir / "fifo").string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    const auto check = RunVelora({"check", path});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("not a regular file"), std::string::npos) << check.out;
    const auto inspect = RunVelora({"inspect", path});
    EXPECT_EQ(inspect.exitCode, 1);
    EXPECT_NE(inspect.out.find("not a regular file"), std::string::npos) << inspect.out;
    // The message must be about the kind of file and not about a package that holds 0 bytes.
    EXPECT_EQ(inspect.out.find("holds 0"), std::string::npos) << inspect.out;
    const auto flash = RunVelora({"flash", "--device", SimDevice(), path});
    EXPECT_EQ(flash.exitCode, 1);
    EXPECT_NE(flash.err.find("not a regular file"), std::string::npos) << flash.err;
  }
}

// The simulated device either keeps what it was given or says why it cannot.
TEST_F(cliVelora, SimulatedDeviceThatCannotKeepItsFlashSaysSo) {
  const std::string package = PackDemo();
  // The parent folder does not exist, so the image file cannot be created. As the written flash
  // would be lost, this run must fail and name the path.
  const std::string lost = (dir / "no-such-folder" / "flash1.img").string();
  const auto flash = RunVelora({"flash", "--device", "sim:image1=" + lost, package});
  EXPECT_NE(flash.exitCode, 0);
  EXPECT_NE(LastLine(flash.out), "upgrade ok");
  EXPECT_NE(flash.err.find(lost), std::string::npos) << flash.err;

  // A request log that cannot be created is less serious: the flash itself is kept, so the run
  // succeeds and just mentions the log's path on stderr.
  const std::string log = (dir / "no-such-folder" / "requests.log").string();
  const auto logged = RunVelora({"flash", "--device", SimDevice(",log=" + log), package});
  EXPECT_EQ(logged.exitCode, 0) << logged.err;
  EXPECT_NE(logged.err.find(log), std::string::npos) << logged.err;
}

TEST_F(cliVelora, PackRefusesToOverwriteItsOwnInput) {
  // The contents are read before the run, because an output opened for writing could already have
  // emptied the input by the time pack reports the error.
  const std::vector<std::uint8_t> before = ReadBytes(dir / "boot.bin");
  const std::string input = (dir / "boot.bin").string();
  const auto pack = RunVelora({"pack", "--product", "1", "-o", input, "--section", "0:1:" + input});
  EXPECT_EQ(pack.exitCode, 1);
  EXPECT_NE(pack.err.find("same file"), std::string::npos) << pack.err;
  EXPECT_EQ(ReadBytes(dir / "boot.bin"), before);
}

// Device texts and the device path are shown so that they cannot drive the terminal or
// reorder the line: C1 controls and bidirectional overrides are escaped.
// A device named by its path that is not there is no device found, as when none is present.
TEST_F(cliVelora, InfoOfANamedDeviceThatIsNotPresentExitsFour) {
  const auto text = RunVelora({"info", "--device", "usb:1-9:0"});
  EXPECT_EQ(text.exitCode, 4) << text.out << text.err;
  EXPECT_NE(text.err.find("usb:1-9:0"), std::string::npos) << text.err;
  const auto json = RunVelora({"info", "--json", "--device", "usb:1-9:0"});
  EXPECT_EQ(json.exitCode, 4);
  // With --json the failure is also reported on stdout, and its exit_code must equal the code the
  // process returns.
  EXPECT_EQ(nlohmann::json::parse(LastLine(json.out))["exit_code"], 4) << json.out;
}

TEST_F(cliVelora, InfoEscapesC1ControlsAndBidirectionalOverrides) {
  // The bytes E2 80 AE are the UTF-8 form of U+202E, the right-to-left override, and C2 9B is
  // U+009B, which with "2J" clears a terminal's screen. The literal is split because a hex escape
  // takes in all hex digits that follow: "\xAE" directly before "cd" would be read as one number.
  const std::string device =
      "sim:info1=ab\xE2\x80\xAE"
      "cd,app=x\xC2\x9B"
      "2J";
  const auto info = RunVelora({"info", "--device", device});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out.find("\xE2\x80\xAE"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("\xC2\x9B"), std::string::npos) << info.out;
  // The doubled backslashes look for the escapes as visible text, and the neighbouring "cd" and
  // "2J" must stay as they are.
  EXPECT_NE(info.out.find("ab\\xE2\\x80\\xAEcd"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("x\\xC2\\x9B2J"), std::string::npos) << info.out;
}

TEST_F(cliVelora, BadArgumentsAreUsageErrors) {
  const std::string package = PackDemo();
  const std::string bootFile = (dir / "boot.bin").string();
  const std::string out = (dir / "out.bin").string();
  // Among these, 0xZZ is no number, 0x1000000000 is 2^36 and does not fit 32 bits, and "abc" is 3
  // hex digits where section info has 32. The last entry runs the program without arguments.
  const std::vector<std::vector<std::string>> cases = {
      {"flash", "--count", "2", package},
      {"flash", "--device", "sim:", "--serial", "S1", package},
      {"flash", "--device", "sim:", "--all", package},
      {"flash", "--match", "12345:1", package},
      {"flash", "--wait=soon", package},
      {"flash", "--device", "sim:blocks=4", package},
      {"pack", "--product", "0xZZ", "-o", out, "--section", "0:1:" + bootFile},
      {"pack", "--product", "1", "-o", out, "--section", "0x1000000000:1:" + bootFile},
      {"pack", "--product", "1", "-o", out, "--section", "0:1:" + bootFile + ":abc"},
      {"pack", "--product", "1", "--section", "0:1:" + bootFile},
      {"check"},
      {"frobnicate"},
      {"help", "frobnicate"},
      {},
  };
  for (const auto& args : cases) {
    const auto result = RunVelora(args);
    // The message must not touch args[0] in the case without arguments, as indexing an empty
    // vector is undefined.
    EXPECT_EQ(result.exitCode, 2) << (args.empty() ? "" : args[0]) << ": " << result.err;
    // Arguments are judged before the output is created, so a refused pack leaves no file. No case
    // here creates it, which lets them share one path.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // No device named and none present is not a usage error: discovery found nothing.
  const auto none = RunVeloraWith({"info"}, {"VELORA_SIM_DEVICES="});
  EXPECT_EQ(none.exitCode, 4) << none.err;
  // The arguments are well formed but the input file is missing, so this is exit 1 and not a usage
  // error, and again no output file may stay behind.
  const auto missing = RunVelora(
      {"pack", "--product", "1", "-o", out, "--section", "0:1:" + (dir / "nope").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("nope"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(cliVelora, VersionHelpAndVerbose) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"flash", "--version"}, {"pack", "--version"}, {"info", "--version"}}) {
    const auto result = RunVelora(args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("1.0.0.1"), std::string::npos) << result.out;
  }
  const auto help = RunVelora({"flash", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("VELORA_DEVICE"), std::string::npos);

  const std::string package = PackDemo();
  // The same flash runs twice, without and with --verbose, to show that the option alone brings
  // these log lines to stderr. The "\n" in the searched text checks that each ends its line.
  const auto quiet = RunVelora({"flash", "--device", SimDevice(), package});
  EXPECT_EQ(quiet.err.find("close usb device success"), std::string::npos);
  const auto verbose = RunVelora({"flash", "--verbose", "--device", SimDevice(), package});
  EXPECT_EQ(verbose.exitCode, 0);
  EXPECT_NE(verbose.err.find("close usb device success\n"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("begin write data\n"), std::string::npos);
}

}  // namespace
}  // namespace velora::cli
