// Choosing, waiting for, repeating over and flashing many devices at once, against simulated
// devices listed in VELORA_SIM_DEVICES (a file that the tests rewrite to plug devices in and
// out). Time bounds are generous: they only tell waiting from not waiting.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/Files.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/PatternBytes.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/VeloraProcess.h"

namespace velora::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Lines;
using test::ReadBytes;
using test::ReadText;
using test::RunVelora;
using test::RunVeloraWith;
using test::ScratchFolder;
using test::Sha256sum;
using test::VeloraProcess;
using test::WriteBytes;

class cliManyDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    data = test::PatternBytes(24576, 31);
    WriteBytes(dir / "data.bin", data);
    package = (dir / "fw.bin").string();
    ASSERT_EQ(RunVelora({"pack", "--product", "0xAABB0011", "-o", package, "--section",
                         "0:1:" + (dir / "data.bin").string()})
                  .exitCode,
              0);
    Plug({});
  }

  // A simulated device with its own image file and serial; `extra` adds settings.
  std::string Device(const std::string& serial, const std::string& extra = "") const {
    return "sim:serial=" + serial + ",image1=" + (dir / (serial + ".img")).string() + extra;
  }

  std::string ListFile() const { return (dir / "devices.txt").string(); }
  std::string ListVariable() const { return "VELORA_SIM_DEVICES=@" + ListFile(); }

  void Plug(const std::vector<std::string>& devices) const {
    const std::string temp = ListFile() + ".new";
    {
      std::ofstream out(temp);
      for (const std::string& d : devices) out << d << "\n";
    }
    std::filesystem::rename(temp, ListFile());  // the list changes at once, never half-written
  }

  bool HoldsThePackage(const std::string& serial) const {
    const auto path = dir / (serial + ".img");
    if (!std::filesystem::exists(path)) return false;
    const auto image = ReadBytes(path);
    return image.size() >= data.size() && std::equal(data.begin(), data.end(), image.begin());
  }

  ScratchFolder dir;
  std::vector<std::uint8_t> data;
  std::string package;
};

TEST_F(cliManyDevices, SeveralPresentWithoutChoosingIsRefusedAndListed) {
  const std::vector<std::string> four = {Device("S1"), Device("S2"), Device("S3"), Device("S4")};
  Plug(four);
  const auto refused = RunVeloraWith({"flash", package}, {ListVariable()});
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  for (const std::string& d : four)
    EXPECT_NE(refused.err.find(d), std::string::npos) << refused.err;
  for (const char* serial : {"S1", "S2", "S3", "S4"}) {
    EXPECT_NE(refused.err.find(std::string("serial ") + serial), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(serial) + ".img")))
        << "nothing was touched";
  }
  const auto json = RunVeloraWith({"flash", "--json", package}, {ListVariable()});
  EXPECT_EQ(json.exitCode, 2);
  const auto error = nlohmann::json::parse(Lines(json.out).at(0));
  EXPECT_EQ(error["event"], "error");
  EXPECT_EQ(error["devices"].size(), 4u);

  const auto one = RunVeloraWith({"flash", "--serial", "S3", package}, {ListVariable()});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_TRUE(HoldsThePackage("S3"));
  EXPECT_FALSE(std::filesystem::exists(dir / "S1.img"));
  const auto noSuchSerial = RunVeloraWith({"flash", "--serial", "S9", package}, {ListVariable()});
  EXPECT_EQ(noSuchSerial.exitCode, 4);
  EXPECT_NE(noSuchSerial.err.find("serial 'S9'"), std::string::npos) << noSuchSerial.err;
}

TEST_F(cliManyDevices, NoDeviceExitsFourWithTheWaitHint) {
  Plug({});
  const auto none = RunVeloraWith({"flash", package}, {ListVariable()});
  EXPECT_EQ(none.exitCode, 4);
  EXPECT_NE(none.err.find("no bootloader device found"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("--wait"), std::string::npos) << none.err;
  const auto json = RunVeloraWith({"flash", "--json", package}, {ListVariable()});
  EXPECT_EQ(nlohmann::json::parse(Lines(json.out).at(0))["exit_code"], 4);
}

// VELORA_DEVICE names the device only when nothing else chooses one: --all, --serial and
// --repeat take theirs from the devices present.
TEST_F(cliManyDevices, VeloraDeviceNamesTheDeviceOnlyWhenNothingElseChooses) {
  struct Case {
    std::vector<std::string> options;
    const char* flashed;
    const char* untouched;
  };
  const Case cases[] = {
      {{}, "E1", "S1"},
      {{"--all"}, "S1", "E1"},
      {{"--serial", "S1"}, "S1", "E1"},
      {{"--repeat", "--count", "1"}, "S1", "E1"},
  };
  Plug({Device("S1")});
  for (const Case& c : cases) {
    for (const char* image : {"S1.img", "E1.img"}) std::filesystem::remove(dir / image);
    std::vector<std::string> args = {"flash"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(package);
    const auto run = RunVeloraWith(args, {ListVariable(), "VELORA_DEVICE=" + Device("E1")});
    EXPECT_EQ(run.exitCode, 0) << args[1] << ": " << run.err;
    EXPECT_TRUE(HoldsThePackage(c.flashed)) << args[1];
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(c.untouched) + ".img"))) << args[1];
  }
}

// A bare --wait has no value: the word after it is the package, not the seconds.
TEST_F(cliManyDevices, BareWaitLeavesThePackageToTheNextWord) {
  Plug({Device("S1")});
  const auto run = RunVeloraWith({"flash", "--wait", package}, {ListVariable()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(HoldsThePackage("S1"));
}

TEST_F(cliManyDevices, AllFlashesEveryDeviceAtOnceAndNamesTheOneThatFails) {
  const std::vector<std::string> serials = {"S1", "S2", "S3", "S4"};
  std::vector<std::string> four;
  for (const std::string& s : serials) four.push_back(Device(s, ",write_delay_us=20000"));
  Plug(four);
  const auto all = RunVeloraWith({"flash", "--all", "--json", package}, {ListVariable()});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  std::set<std::string> named;
  for (const std::string& line : Lines(all.out)) {
    const auto event = nlohmann::json::parse(line);
    EXPECT_EQ(event["schema"], 1);
    if (event["event"] == "result") {
      named.insert(event["device"].get<std::string>());
      EXPECT_EQ(event["ok"], true) << line;
    }
  }
  for (const std::string& line : Lines(all.err)) {
    const auto event = nlohmann::json::parse(line);
    if (event["event"] == "progress") {
      EXPECT_TRUE(event.contains("device"));
    }
  }
  EXPECT_EQ(named, std::set<std::string>(four.begin(), four.end()));
  for (const std::string& s : serials) {
    EXPECT_TRUE(HoldsThePackage(s)) << s;
  }

  // One of them is unplugged half-way through its run.
  for (const std::string& s : serials) std::filesystem::remove(dir / (s + ".img"));
  four[2] = Device("S3", ",write_delay_us=20000,unplug=12");
  Plug(four);
  const auto broken = RunVeloraWith({"flash", "--all", package}, {ListVariable()});
  EXPECT_EQ(broken.exitCode, 1) << broken.out << broken.err;
  const std::string summary = Lines(broken.out).back();
  EXPECT_NE(summary.find("3 ok, 1 failed"), std::string::npos) << summary;
  EXPECT_NE(summary.find(four[2]), std::string::npos) << summary;
  for (const char* s : {"S1", "S2", "S4"}) {
    EXPECT_TRUE(HoldsThePackage(s)) << s;
  }
}

TEST_F(cliManyDevices, WaitTimesOutWithFourOrFlashesTheDeviceThatAppears) {
  Plug({});
  const auto started = Clock::now();
  const auto timedOut = RunVeloraWith({"flash", "--wait=5", package}, {ListVariable()});
  const double waited = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_EQ(timedOut.exitCode, 4) << timedOut.err;
  EXPECT_GE(waited, 4.5);
  EXPECT_LT(waited, 30.0);

  VeloraProcess waiting({"flash", "--wait=5", package}, {ListVariable()});
  std::this_thread::sleep_for(2s);
  Plug({Device("LATE")});
  const auto flashed = waiting.Wait();
  EXPECT_EQ(flashed.exitCode, 0) << flashed.err;
  EXPECT_EQ(flashed.out, "upgrade ok\n");
  EXPECT_TRUE(HoldsThePackage("LATE"));
}

TEST_F(cliManyDevices, RepeatFlashesEachNewDeviceOnceAndRecordsIt) {
  const std::string record = (dir / "record.jsonl").string();
  auto recorded = [&] { return Lines(ReadText(record)).size(); };
  auto waitForRecordLines = [&](std::size_t count) {
    for (int i = 0; i < 1500 && recorded() < count; ++i) std::this_thread::sleep_for(20ms);
    return recorded() >= count;
  };
  Plug({Device("B1")});
  VeloraProcess repeat({"flash", "--repeat", "--count", "3", "--record", record, package},
                       {ListVariable()});
  ASSERT_TRUE(waitForRecordLines(1));
  // B1 stays connected for a while: it is not flashed again.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(recorded(), 1u);
  Plug({Device("B2")});  // B1 out, B2 in
  ASSERT_TRUE(waitForRecordLines(2));
  Plug({});
  Plug({Device("B3")});
  const auto result = repeat.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto lines = Lines(ReadText(record));
  ASSERT_EQ(lines.size(), 3u);
  std::set<std::string> serials;
  for (const std::string& line : lines) {
    const auto entry = nlohmann::json::parse(line);
    serials.insert(entry["serial"].get<std::string>());
    EXPECT_EQ(entry["package_sha256"], Sha256sum(package));
    EXPECT_EQ(entry["ok"], true);
  }
  EXPECT_EQ(serials, (std::set<std::string>{"B1", "B2", "B3"}));
  const auto out = Lines(result.out);
  ASSERT_EQ(out.size(), 4u) << result.out;  // one line per device and the summary
  EXPECT_NE(out.back().find("3 ok, 0 failed"), std::string::npos) << result.out;
}

TEST_F(cliManyDevices, CtrlCEndsRepeatWithASummary) {
  const std::string record = (dir / "record.jsonl").string();
  Plug({Device("C1")});
  VeloraProcess repeat({"flash", "--repeat", "--record", record, package}, {ListVariable()});
  for (int i = 0; i < 1500 && Lines(ReadText(record)).empty(); ++i)
    std::this_thread::sleep_for(20ms);
  repeat.Signal(SIGINT);
  const auto result = repeat.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(Lines(result.out).back().find("1 ok, 0 failed (ended by Ctrl-C)"), std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace velora::cli
