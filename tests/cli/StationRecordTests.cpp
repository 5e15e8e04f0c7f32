// A board is never flashed without its line in the record: a full disk, a record moved away
// under a running station and a request to stop while another station holds the record, each
// against simulated boards (VELORA_SIM_DEVICES) and the built velora.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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
using test::ReadText;
using test::VeloraProcess;

class cliStationRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    data = test::PatternBytes(8192, 5);
    package = (dir / "fw.bin").string();
    test::WriteBytes(package, test::PackageBuilder().Section(0, 8192, 1).Bytes());
    record = (dir / "record.jsonl").string();
    Plug({});
  }

  std::string Device(const std::string& serial) const {
    return "sim:serial=" + serial + ",image1=" + (dir / (serial + ".img")).string();
  }
  std::string ListVariable() const {
    return "VELORA_SIM_DEVICES=@" + (dir / "devices.txt").string();
  }
  void Plug(const std::vector<std::string>& devices) const {
    const auto list = dir / "devices.txt";
    {
      std::ofstream out(list.string() + ".new");
      for (const std::string& d : devices) out << d << "\n";
    }
    std::filesystem::rename(list.string() + ".new", list);
  }
  // Whether anything was written to the board (a board never touched has no image file).
  bool Touched(const std::string& serial) const {
    const auto image = dir / (serial + ".img");
    return std::filesystem::exists(image) && std::filesystem::file_size(image) > 0;
  }
  std::size_t Results(const std::string& path) const {
    return std::filesystem::exists(path) ? test::EventLines(ReadText(path), "result").size() : 0;
  }
  bool WaitForResults(const std::string& path, std::size_t count) const {
    for (int i = 0; i < 1500 && Results(path) < count; ++i) std::this_thread::sleep_for(20ms);
    return Results(path) >= count;
  }

  test::ScratchFolder dir;
  std::vector<std::uint8_t> data;
  std::string package;
  std::string record;
};

// The commands that take boards: a fixed set and a station.
const std::vector<std::vector<std::string>> TAKING = {
    {"flash", "--all"},
    {"flash", "--station", "--count", "2"},
};

// The record's disk is full: the started line cannot be written, so no board is touched, the
// command says why and fails. (A file-size limit stands in for the full disk.)
TEST_F(cliStationRecord, AFullDiskTouchesNoBoard) {
  for (const auto& command : TAKING) {
    SCOPED_TRACE(command[1]);
    Plug({Device("F1"), Device("F2")});
    const std::string full = (dir / ("full" + command[1] + ".jsonl")).string();
    std::ofstream(full) << std::string(1 << 20, ' ') << "\n";
    std::vector<std::string> args = command;
    args.insert(args.end(), {"--record", full, package});

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = std::filesystem::file_size(full) + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    VeloraProcess flash(args, {ListVariable()});  // the limit is its own from here on
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    const auto result = flash.Wait();

    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("cannot write the record file"), std::string::npos) << result.err;
    EXPECT_FALSE(Touched("F1"));
    EXPECT_FALSE(Touched("F2"));
    EXPECT_EQ(result.out.find("upgrade ok"), std::string::npos) << result.out;
  }
}

// A log rotation renames the record under a running station: the next board's lines go to a
// new file of that name, with a warning, never to the renamed file alone.
TEST_F(cliStationRecord, ARecordRenamedUnderAStationGoesOnUnderItsName) {
  Plug({Device("R1")});
  VeloraProcess repeat({"flash", "--repeat", "--count", "2", "--record", record, package},
                       {ListVariable()});
  ASSERT_TRUE(WaitForResults(record, 1));
  const std::string rotated = record + ".1";
  std::filesystem::rename(record, rotated);
  Plug({Device("R2")});
  const auto result = repeat.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("deleted or renamed"), std::string::npos) << result.err;
  ASSERT_TRUE(std::filesystem::exists(record));
  const auto lines = test::Lines(ReadText(record));
  ASSERT_EQ(lines.size(), 2u) << ReadText(record);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["serial"], "R2");
  EXPECT_EQ(nlohmann::json::parse(lines[1])["ok"], true);
  EXPECT_EQ(test::Lines(ReadText(rotated)).size(), 2u);
}

// Another station holds the record (a slow disk under its flush): Ctrl-C while the started line
// waits for its turn ends the command at once, and no board is touched.
TEST_F(cliStationRecord, AStopWhileTheRecordIsHeldTouchesNoBoard) {
  for (const auto& command : TAKING) {
    SCOPED_TRACE(command[1]);
    const std::string held = (dir / ("held" + command[1] + ".jsonl")).string();
    const int other = ::open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    Plug({Device("H1"), Device("H2")});
    std::vector<std::string> args = command;
    args.insert(args.end(), {"--record", held, package});
    VeloraProcess flash(args, {ListVariable()});
    std::this_thread::sleep_for(1500ms);  // the started line now waits for its turn
    flash.Signal(SIGINT);
    // The other station lets go after a while, whatever happens: a command that did not see
    // the stop ends then, and is caught by the checks below.
    std::atomic<bool> ended{false};
    std::jthread release([other, &ended] {
      for (int i = 0; i < 500 && !ended.load(); ++i) std::this_thread::sleep_for(10ms);
      ::flock(other, LOCK_UN);
    });
    const auto start = Clock::now();
    const auto result = flash.Wait();
    const auto waited = Clock::now() - start;
    ended = true;
    release.join();
    ::close(other);

    EXPECT_LT(waited, 4s) << "the stop waited for the record";
    EXPECT_NE(result.exitCode, 0) << result.out << result.err;
    EXPECT_FALSE(Touched("H1"));
    EXPECT_FALSE(Touched("H2"));
    EXPECT_EQ(Results(held), 0u) << ReadText(held);
  }
}

}  // namespace
}  // namespace velora::cli
