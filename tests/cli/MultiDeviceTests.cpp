// Choosing, waiting for, repeating over and flashing many devices at once, against simulated
// devices listed in VELORA_SIM_DEVICES (a file that the tests rewrite to plug devices in and
// out). Time bounds are generous: they only tell waiting from not waiting.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"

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
  // Seconds given apart from --wait would be taken for the package: the right form is named.
  const auto apart = RunVeloraWith({"flash", "--wait", "30", package}, {ListVariable()});
  EXPECT_EQ(apart.exitCode, 2);
  EXPECT_NE(apart.err.find("write --wait=30"), std::string::npos) << apart.err;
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
  EXPECT_NE(timedOut.err.find("waiting for a device (Ctrl-C ends)"), std::string::npos)
      << timedOut.err;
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

// A wait too long for the clock is a wait without limit, and whatever request ends a wait is
// the one its exit code and message name.
TEST_F(cliManyDevices, WaitEndsWithTheRequestThatStoppedIt) {
  struct Case {
    int signal;
    int exitCode;
    const char* named;
  };
  const Case cases[] = {{SIGTERM, 143, "a termination request while waiting"},
                        {SIGHUP, 129, "a hang-up while waiting"},
                        {SIGINT, 130, "Ctrl-C while waiting"}};
  Plug({});
  for (const Case& c : cases) {
    VeloraProcess waiting({"flash", "--wait=99999999999", package}, {ListVariable()});
    for (int i = 0; i < 250 && waiting.ErrSoFar().find("waiting for a device") == std::string::npos;
         ++i) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(500ms);
    waiting.Signal(c.signal);
    const auto stopped = waiting.Wait();
    EXPECT_EQ(stopped.exitCode, c.exitCode) << c.named << ": " << stopped.err;
    EXPECT_NE(stopped.err.find(c.named), std::string::npos) << stopped.err;
  }
}

TEST_F(cliManyDevices, RepeatFlashesEachNewBoardOnceAndRecordsIt) {
  const std::string record = (dir / "record.jsonl").string();
  auto recorded = [&] { return test::EventLines(ReadText(record), "result").size(); };
  auto waitForResults = [&](std::size_t count) {
    for (int i = 0; i < 1500 && recorded() < count; ++i) std::this_thread::sleep_for(20ms);
    return recorded() >= count;
  };
  Plug({Device("B1")});
  VeloraProcess repeat({"flash", "--repeat", "--count", "4", "--record", record, package},
                       {ListVariable()});
  ASSERT_TRUE(waitForResults(1));
  // B1 stays connected for a while: it is not flashed again.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(recorded(), 1u);
  Plug({Device("B2")});  // B1 out, B2 in
  ASSERT_TRUE(waitForResults(2));
  Plug({});
  std::this_thread::sleep_for(300ms);
  // A replacement with the same serial in the same socket is a new board.
  std::filesystem::remove(dir / "B2.img");
  Plug({Device("B2")});
  ASSERT_TRUE(waitForResults(3));
  EXPECT_TRUE(HoldsThePackage("B2"));
  Plug({});
  Plug({Device("B3")});
  const auto result = repeat.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto lines = test::EventLines(ReadText(record), "result");
  ASSERT_EQ(lines.size(), 4u);
  std::multiset<std::string> serials;
  for (const std::string& line : lines) {
    const auto entry = nlohmann::json::parse(line);
    serials.insert(entry["serial"].get<std::string>());
    EXPECT_EQ(entry["package_sha256"], Sha256sum(package));
    EXPECT_EQ(entry["ok"], true);
  }
  EXPECT_EQ(serials, (std::multiset<std::string>{"B1", "B2", "B2", "B3"}));
  EXPECT_EQ(test::EventLines(ReadText(record), "started").size(), 4u);
  const auto out = Lines(result.out);
  ASSERT_EQ(out.size(), 5u) << result.out;  // one line per board and the summary
  // Each board's line says when, where, which board and how it went.
  EXPECT_NE(out[0].find("T"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find(" B1 upgrade ok ("), std::string::npos) << out[0];
  EXPECT_NE(out.back().find("4 ok, 0 failed"), std::string::npos) << result.out;
}

TEST_F(cliManyDevices, CtrlCEndsRepeatWithASummaryAndExit130) {
  const std::string record = (dir / "record.jsonl").string();
  Plug({Device("C1")});
  VeloraProcess repeat({"flash", "--repeat", "--record", record, package}, {ListVariable()});
  for (int i = 0; i < 1500 && test::EventLines(ReadText(record), "result").empty(); ++i)
    std::this_thread::sleep_for(20ms);
  repeat.Signal(SIGINT);
  const auto result = repeat.Wait();
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_NE(Lines(result.out).back().find("1 ok, 0 failed (ended by Ctrl-C)"), std::string::npos)
      << result.out;
}

// Simulated flash slow enough that runs overlap and a signal lands in the middle of one.
constexpr const char* SLOW = ",erase_delay_us=40000,write_delay_us=20000";

TEST_F(cliManyDevices, StationFlashesBoardsInEverySocketAtOnce) {
  const std::string record = (dir / "record.jsonl").string();
  Plug({Device("P1", SLOW), Device("P2", SLOW)});
  const auto result = RunVeloraWith(
      {"flash", "--station", "--count", "2", "--record", record, package}, {ListVariable()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto lines = Lines(ReadText(record));
  ASSERT_EQ(lines.size(), 4u);
  // Both started before either ended.
  EXPECT_EQ(nlohmann::json::parse(lines[0])["event"], "started");
  EXPECT_EQ(nlohmann::json::parse(lines[1])["event"], "started");
  EXPECT_TRUE(HoldsThePackage("P1"));
  EXPECT_TRUE(HoldsThePackage("P2"));
  // --repeat --all is the same.
  const auto repeatAll =
      RunVeloraWith({"flash", "--repeat", "--all", "--count", "2", package}, {ListVariable()});
  EXPECT_EQ(repeatAll.exitCode, 0) << repeatAll.err;
}

// Eight sockets; boards land and leave at random; every board is flashed once and recorded.
// (A simulated device's path holds its settings: each board, with its own serial and image,
// has a path of its own.)
TEST_F(cliManyDevices, StationTakesFortyBoardsFromEightSocketsAsTheyCome) {
  constexpr int SOCKETS = 8;
  constexpr std::size_t BOARDS = 40;
  const std::string record = (dir / "record.jsonl").string();
  VeloraProcess station({"flash", "--station", "--count", std::to_string(BOARDS), "--record",
                         record, "--json", package},
                        {ListVariable()});
  std::mt19937 random(17);
  std::vector<std::string> board(SOCKETS);  // the serial of the board in each socket, or ""
  // A socket stays empty a moment, as it does when a person changes boards.
  std::vector<Clock::time_point> emptied(SOCKETS, Clock::now() - 1s);
  std::size_t plugged = 0;
  const auto deadline = Clock::now() + 60s;
  while (Clock::now() < deadline) {
    std::set<std::string> finished;
    for (const std::string& line : test::EventLines(ReadText(record), "result"))
      finished.insert(nlohmann::json::parse(line)["serial"].get<std::string>());
    if (finished.size() >= BOARDS) break;
    const int socket = static_cast<int>(random() % SOCKETS);
    if (!board[socket].empty() && finished.count(board[socket]) != 0) {
      // Flashed: the operator takes it out. Its image proves that this board was written.
      EXPECT_TRUE(HoldsThePackage(board[socket])) << board[socket];
      board[socket].clear();
      emptied[socket] = Clock::now();
    } else if (board[socket].empty() && plugged < BOARDS &&
               Clock::now() - emptied[socket] > 300ms) {
      board[socket] = "K" + std::to_string(socket) + "-" + std::to_string(plugged++);
    }
    std::vector<std::string> devices;
    for (const std::string& serial : board) {
      if (!serial.empty()) devices.push_back(Device(serial, ",write_delay_us=2000"));
    }
    Plug(devices);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 60));
  }
  // Should a board be missed, the station is stopped rather than waited for without end.
  if (test::EventLines(ReadText(record), "result").size() < BOARDS) station.Signal(SIGTERM);
  const auto result = station.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string text = ReadText(record);
  EXPECT_EQ(Lines(text).size(), 2 * BOARDS);
  EXPECT_EQ(test::EventLines(text, "started").size(), BOARDS);
  const auto results = test::EventLines(text, "result");
  ASSERT_EQ(results.size(), BOARDS);
  for (const std::string& line : results) EXPECT_EQ(nlohmann::json::parse(line)["ok"], true);
  const auto summary = nlohmann::json::parse(Lines(result.out).back());
  EXPECT_EQ(summary["event"], "summary");
  EXPECT_EQ(summary["ok"], BOARDS);

  const auto report = RunVelora({"record", "--json", record});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const auto totals = nlohmann::json::parse(report.out)["totals"];
  EXPECT_EQ(totals["ok"], BOARDS);
  EXPECT_EQ(totals["failed"], 0);
  EXPECT_EQ(totals["unfinished"], 0);
}

// A termination, a hang-up or a reader of the output going away never leaves a board
// half-written or its result unrecorded.
TEST_F(cliManyDevices, StopRequestsLetTheRunFinishAndRecordIt) {
  struct Case {
    const char* name;
    int signal;
    int exitCode;
  };
  for (const Case& c : {Case{"termination", SIGTERM, 143}, Case{"hang-up", SIGHUP, 129}}) {
    SCOPED_TRACE(c.name);
    const std::string record = (dir / (std::string(c.name) + ".jsonl")).string();
    std::filesystem::remove(dir / "T1.img");
    Plug({Device("T1", SLOW)});
    VeloraProcess flash({"flash", "--record", record, "--device", Device("T1", SLOW), package},
                        {ListVariable()});
    for (int i = 0; i < 1500 && flash.ErrSoFar().find('%') == std::string::npos; ++i)
      std::this_thread::sleep_for(10ms);
    flash.Signal(c.signal);
    const auto result = flash.Wait();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_TRUE(HoldsThePackage("T1"));
    const auto results = test::EventLines(ReadText(record), "result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(results[0])["ok"], true);
  }
}

TEST_F(cliManyDevices, AClosedOutputPipeNeverStopsARun) {
  const std::string record = (dir / "record.jsonl").string();
  Plug({Device("Q1", SLOW)});
  // The reader of stderr and stdout ends at once: every write of progress and result fails.
  const std::string command = "VELORA_SIM_DEVICES=@" + ListFile() + " '" + test::VeloraBinary() +
                              "' flash --station --count 1 --record '" + record + "' '" + package +
                              "' 2>&1 | true";
  std::system(command.c_str());
  for (int i = 0; i < 500 && test::EventLines(ReadText(record), "result").empty(); ++i)
    std::this_thread::sleep_for(20ms);
  const auto results = test::EventLines(ReadText(record), "result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(results[0])["ok"], true);
  EXPECT_TRUE(HoldsThePackage("Q1"));
}

}  // namespace
}  // namespace velora::cli

namespace velora::cli {
namespace {

// A station flashes the package it was started with: a file put in its place meanwhile reaches
// no board, and every record line names the bytes the boards got.
TEST_F(cliManyDevices, StationKeepsThePackageItStartedWithAndRecordsIt) {
  const std::string record = (dir / "record.jsonl").string();
  const std::string original = Sha256sum(package);
  auto results = [&] { return test::EventLines(ReadText(record), "result").size(); };
  auto waitForResults = [&](std::size_t count) {
    for (int i = 0; i < 1500 && results() < count; ++i) std::this_thread::sleep_for(20ms);
    return results() >= count;
  };
  Plug({Device("K1")});
  VeloraProcess station({"flash", "--station", "--count", "2", "--record", record, package},
                        {ListVariable()});
  ASSERT_TRUE(waitForResults(1)) << station.ErrSoFar();

  // A new release put in place under the same name, as a copy tool does it.
  WriteBytes(dir / "other.bin", test::PatternBytes(24576, 77));
  const std::string replacement = (dir / "fw.new").string();
  ASSERT_EQ(RunVelora({"pack", "--product", "0xAABB0011", "-o", replacement, "--section",
                       "0:1:" + (dir / "other.bin").string()})
                .exitCode,
            0);
  std::filesystem::rename(replacement, package);
  ASSERT_NE(Sha256sum(package), original);

  Plug({Device("K2")});
  ASSERT_TRUE(waitForResults(2)) << station.ErrSoFar();
  const auto ended = station.Wait();
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_TRUE(HoldsThePackage("K2"));
  for (const char* event : {"started", "result"}) {
    const auto lines = test::EventLines(ReadText(record), event);
    ASSERT_EQ(lines.size(), 2u) << event;
    for (const auto& line : lines) {
      const auto json = nlohmann::json::parse(line);
      EXPECT_EQ(json["package_sha256"], original) << line;
    }
  }
}

}  // namespace
}  // namespace velora::cli
