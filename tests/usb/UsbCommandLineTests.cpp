// velora itself against emulated USB devices: flash, list, list --watch and the messages.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include "sim/Simulator.h"
#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"
#include "tests/usb/UsbTestbed.h"

namespace velora::usb::test {
namespace {

using namespace std::chrono_literals;
using velora::test::RunVeloraWith;
using velora::test::VeloraProcess;
using Bytes = std::vector<std::uint8_t>;

// Runs velora as a child process against devices that this process emulates. The simulator
// therefore stays here, and a test can read the flash or the wire log once the child has ended.
class VeloraOnUsb : public ::testing::Test {
 protected:
  void SetUp() override { sim::ForgetAllDevices(); }

  // Writes the same file each time, so a second package replaces the first; finish with one before
  // making the next.
  std::string Package(const std::vector<velora::test::PackageSection>& sections) {
    const std::filesystem::path path = scratch / "package.bin";
    velora::test::WriteBytes(path, velora::test::BuildPackage(0xAABB0011, sections));
    return path.string();
  }

  // Waits until the watch has printed `count` lines (or ten seconds passed).
  static std::vector<std::string> LinesOf(VeloraProcess& process, std::size_t count) {
    std::vector<std::string> lines;
    // Output is read from the start each time, so `count` is the total since the process began,
    // not the number of new lines. After the time limit it returns what there is and leaves the
    // failure to the caller's checks.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      lines = velora::test::Lines(process.OutSoFar());
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  }

  velora::test::ScratchFolder scratch;
  UsbTestbed testbed;
};

TEST_F(VeloraOnUsb, FlashOntoAnEmulatedDeviceEndsUpgradeOkWithTheFlashEqualToThePackage) {
  const std::wstring simPath = L"sim:serial=DONE";
  testbed.Add({.portChain = "1-2", .serial = "DONE", .simPath = simPath});
  const Bytes boot = velora::test::PatternBytes(9000, 7);
  const Bytes app = velora::test::PatternBytes(300, 8);
  const std::string package = Package({{0x4000, 1, boot, {}}, {0x100, 2, app, {}}});

  const auto flash = RunVeloraWith({"flash", "--device", "usb:1-2:0", package}, {});
  EXPECT_EQ(flash.exitCode, 0) << flash.err;
  EXPECT_NE(flash.out.find("upgrade ok"), std::string::npos) << flash.out;
  const std::shared_ptr<sim::SimDevice> sim = sim::FindDevice(simPath);
  EXPECT_EQ(sim->ReadFlash(1, 0x4000, 9000), boot);
  EXPECT_EQ(sim->ReadFlash(2, 0x100, 300), app);
}

TEST_F(VeloraOnUsb, ListJsonShowsEveryEmulatedBootloader) {
  testbed.Add({.portChain = "1-2", .serial = "S2", .simPath = L"sim:serial=S2"});
  testbed.Add({.portChain = "1-3",
               .vid = 0x1234,
               .pid = 0x5678,
               .serial = "S3",
               .simPath = L"sim:serial=S3"});
  // The hub must be there for 1-1.3 to hang below it, but is not itself listed: four devices give
  // three entries.
  testbed.Add({.portChain = "1-1", .deviceClass = 9, .interfaces = {{0, 9, 0}}, .simPath = L""});
  testbed.Add({.portChain = "1-1.3", .serial = "S13", .simPath = L"sim:serial=S13"});

  const auto list = RunVeloraWith({"list", "--json"}, {});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  const nlohmann::json listed = nlohmann::json::parse(list.out);
  EXPECT_EQ(listed["event"], "list");
  const nlohmann::json devices = listed["devices"];
  ASSERT_EQ(devices.size(), 3u) << list.out;
  std::set<std::string> paths;
  for (const auto& device : devices) {
    paths.insert(device["path"].get<std::string>());
    for (const char* key :
         {"path", "vid", "pid", "manufacturer", "product", "serial", "interface"}) {
      EXPECT_TRUE(device.contains(key)) << key;
    }
    if (device["path"] == "usb:1-3:0") {
      // Ids are text, four hex digits without 0x, while the interface is a number.
      EXPECT_EQ(device["vid"], "1234");
      EXPECT_EQ(device["pid"], "5678");
      EXPECT_EQ(device["serial"], "S3");
      EXPECT_EQ(device["interface"], 0);
      EXPECT_EQ(device["product"], "Velora bootloader");
    }
  }
  // A set, as the order of the entries is not part of what is checked.
  EXPECT_EQ(paths, (std::set<std::string>{"usb:1-2:0", "usb:1-3:0", "usb:1-1.3:0"}));

  const auto table = RunVeloraWith({"list"}, {});
  EXPECT_EQ(velora::test::Lines(table.out).size(), 3u) << table.out;  // no header off a terminal
}

TEST_F(VeloraOnUsb, WatchPrintsArrivalsAndRemovalsUntilCtrlC) {
  testbed.Add({.portChain = "1-2", .serial = "W2", .simPath = L"sim:serial=W2"});
  VeloraProcess watch({"list", "--watch"}, {});
  std::vector<std::string> lines = LinesOf(watch, 1);
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind("+ usb:1-2:0  1209:0001", 0), 0u) << lines[0];

  testbed.Add({.portChain = "1-3", .serial = "W3", .simPath = L"sim:serial=W3"});
  testbed.Add({.portChain = "1-4", .serial = "W4", .simPath = L"sim:serial=W4"});
  lines = LinesOf(watch, 3);
  testbed.Remove("1-2");
  lines = LinesOf(watch, 4);
  // Ctrl-C is the normal way to end a watch, so it has to give exit code 0.
  watch.Signal(SIGINT);
  const auto result = watch.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  lines = velora::test::Lines(result.out);
  ASSERT_EQ(lines.size(), 4u) << result.out;
  // Two devices that arrive together may be listed in either order.
  std::sort(lines.begin() + 1, lines.begin() + 3);
  EXPECT_EQ(lines[1], "+ usb:1-3:0  1209:0001  Velora  Velora bootloader  serial W3");
  EXPECT_EQ(lines[2].rfind("+ usb:1-4:0", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "- usb:1-2:0");
}

TEST_F(VeloraOnUsb, WatchJsonLinesNameEachEvent) {
  VeloraProcess watch({"list", "--watch", "--json"}, {});
  // No device is present, so no first line can show that the watch is running; a fixed pause has
  // to do.
  std::this_thread::sleep_for(300ms);
  testbed.Add({.portChain = "1-6", .serial = "J", .simPath = L"sim:serial=J"});
  // Without this wait the device could be gone again before the watch had looked, and neither line
  // would be printed.
  std::vector<std::string> lines = LinesOf(watch, 1);
  testbed.Remove("1-6");
  lines = LinesOf(watch, 2);
  watch.Signal(SIGINT);
  const auto result = watch.Wait();
  EXPECT_EQ(result.exitCode, 0);
  lines = velora::test::Lines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  const nlohmann::json arrived = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(arrived["event"], "arrived");
  EXPECT_EQ(arrived["path"], "usb:1-6:0");
  EXPECT_EQ(arrived["serial"], "J");
  // Compared as a whole object: a removal carries just these three keys, and their order in the
  // text does not matter.
  EXPECT_EQ(nlohmann::json::parse(lines[1]),
            (nlohmann::json{{"schema", 1}, {"event", "removed"}, {"path", "usb:1-6:0"}}));
}

TEST_F(VeloraOnUsb, MessagesSayWhatHappenedInOneSentence) {
  testbed.Add({.portChain = "1-2", .serial = "M", .simPath = L"sim:serial=M"});
  // 0x10010 lies 0x10 past a multiple of 256, so its erase request cannot be sent.
  const std::string unaligned = Package({{0x10010, 1, velora::test::PatternBytes(100, 1), {}}});

  testbed.ClearWire();
  const auto refused = RunVeloraWith({"flash", "--device", "usb:1-2:0", unaligned}, {});
  EXPECT_EQ(refused.exitCode, 3) << "refused before any erase";
  EXPECT_NE(refused.err.find("the erase request at 0x00010010 (section 0) cannot be sent"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("multiples of 256"), std::string::npos) << refused.err;
  for (const WireTransfer& t : testbed.Wire())
    EXPECT_NE(t.request, 5) << "an erase reached the device";

  // The same unsendable package gives exit code 4 and not 3, so the missing device is reported
  // ahead of the unaligned section.
  const auto absent = RunVeloraWith({"flash", "--device", "usb:1-9:0", unaligned}, {});
  EXPECT_EQ(absent.exitCode, 4) << "as when no device is found";
  EXPECT_NE(absent.err.find("usb:1-9:0 could not be opened: no device is there"), std::string::npos)
      << absent.err;

  // A path no device can have is a bad argument, in flash as in info.
  for (const char* command : {"flash", "info"}) {
    // No interface part follows the port chain, which makes the path malformed instead of merely
    // absent. Only flash takes a package after it.
    std::vector<std::string> args = {command, "--device", "usb:1-1"};
    if (args.front() == "flash") args.push_back(unaligned);
    const auto malformed = RunVeloraWith(args, {});
    EXPECT_EQ(malformed.exitCode, 2) << command << ": " << malformed.err;
  }

  const auto verbose = RunVeloraWith({"--verbose", "info", "--device", "usb:1-9:0"}, {});
  EXPECT_NE(verbose.err.find("usb:1-9:0: open failed: no such device"), std::string::npos)
      << verbose.err;
}

// What the USB stack cannot carry is known before the first erase: the run refuses the
// package then, with nothing erased, and the dry run says the same.
TEST_F(VeloraOnUsb, RequestsTheStackCannotCarryAreRefusedBeforeAnyErase) {
  struct Case {
    const char* name;
    std::string port;
    std::wstring simPath;
    std::vector<velora::test::PackageSection> sections;
    const char* reasonPart;
  };
  // The first case asks for 8 x 1024 = 8192 bytes per write, above the 4096 limit. In the second,
  // section 0 alone could be written; the run must look ahead to section 1, 0x10 off the grid,
  // before it erases anything.
  const std::vector<Case> cases = {
      {"8 KiB write blocks",
       "1-3",
       L"sim:serial=B8,block1=8",
       {{0x010000, 1, velora::test::PatternBytes(20000, 1), {}}},
       "more than the 4096 bytes libusb carries"},
      {"a second section off the 256-byte grid",
       "1-4",
       L"sim:serial=U2",
       {{0x010000, 1, velora::test::PatternBytes(5000, 1), {}},
        {0x020010, 1, velora::test::PatternBytes(100, 2), {}}},
       "the erase request at 0x00020010 (section 1) cannot be sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier devices stay plugged in, so each case has a port of its own.
    testbed.Add({.portChain = c.port, .simPath = c.simPath});
    const std::string package = Package(c.sections);
    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(dryRun ? "--dry-run" : "flash");
      testbed.ClearWire();
      std::vector<std::string> args = {"flash", "--device", "usb:" + c.port + ":0", package};
      // Goes in right after the command: flash --dry-run --device and so on.
      if (dryRun) args.insert(args.begin() + 1, "--dry-run");
      const auto result = RunVeloraWith(args, {});
      EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
      // Both outputs are joined, so the check holds whichever of them carries the reason.
      const std::string said = result.out + result.err;
      EXPECT_NE(said.find(c.reasonPart), std::string::npos) << said;
      EXPECT_NE(said.find("nothing was erased"), std::string::npos) << said;
      // Requests 5 and 3 are the erase and the write; other requests may still appear on the wire.
      for (const WireTransfer& t : testbed.Wire()) {
        EXPECT_NE(t.request, 5) << "an erase reached the device";
        EXPECT_NE(t.request, 3) << "a write reached the device";
      }
    }
  }
}

}  // namespace
}  // namespace velora::usb::test
