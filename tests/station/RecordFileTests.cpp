// The record file under a running station: a record deleted or renamed is opened again by its
// name before the next line, a full disk leaves nothing torn and says so, and a wait for
// another program's turn ends at a request to stop without writing anything.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "station/RecordFile.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::station {
namespace {

using namespace std::chrono_literals;

RecordLine Line(const std::string& serial) {
  RecordLine line;
  line.event = RecordLine::Event::Started;
  line.time = "2026-12-17T07:10:03.125Z";
  line.runId = "r-" + serial;
  line.device = {"sim:serial=" + serial, serial, {}, {}};
  line.package = {"fw.bin", 1, "ab", {}};
  return line;
}

std::size_t LinesIn(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? test::Lines(test::ReadText(path)).size() : 0;
}

class stationRecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(record.Open(path.string(), error)) << error;
    ASSERT_EQ(record.Append(Line("A1"), error), base::SystemFile::Append::Written) << error;
  }

  test::ScratchFolder folder{"velora-record"};
  std::filesystem::path path = folder / "record.jsonl";
  RecordFile record;
};

// A log rotation renames the record; a clean-up job deletes it. Either way the next line goes
// to a file of that name, where `velora record FILE` looks, never to one that no name reaches.
TEST_F(stationRecordFile, ARecordMovedAwayIsOpenedAgainByItsName) {
#if defined(_WIN32)
  // A file deleted while open keeps its name on Windows until it is closed.
  const bool cases[] = {false};
#else
  const bool cases[] = {false, true};
#endif
  for (const bool deleted : cases) {
    SCOPED_TRACE(deleted ? "deleted" : "renamed");
    const auto moved = folder / "record.jsonl.1";
    if (deleted) {
      std::filesystem::remove(path);
    } else {
      std::filesystem::rename(path, moved);
    }
    std::string error;
    EXPECT_EQ(record.Follow(error), RecordFile::Place::Reopened) << error;
    EXPECT_EQ(record.Follow(error), RecordFile::Place::Same);
    ASSERT_EQ(record.Append(Line("B2"), error), base::SystemFile::Append::Written) << error;
    EXPECT_EQ(LinesIn(path), 1u);
    if (!deleted) {
      EXPECT_EQ(LinesIn(moved), 1u);
    }
  }
}

#if !defined(_WIN32)
TEST_F(stationRecordFile, ARecordThatCannotBeOpenedAgainIsLost) {
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);  // the name now leads to a folder
  std::string error;
  EXPECT_EQ(record.Follow(error), RecordFile::Place::Lost);
  EXPECT_NE(error, "");
  EXPECT_EQ(record.Append(Line("B2"), error), base::SystemFile::Append::Failed);
}

TEST_F(stationRecordFile, AFullDiskFailsTheLineAndLeavesNothingOfIt) {
  const std::string before = test::ReadText(path);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = before.size() + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const auto appended = record.Append(Line("B2"), error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(appended, base::SystemFile::Append::Failed);
  EXPECT_NE(error, "");
  EXPECT_EQ(test::ReadText(path), before);
}

// Another station holds the record's append turn (as a slow disk under its flush does): a
// request to stop ends the wait, and nothing is written.
TEST_F(stationRecordFile, AStopEndsTheWaitForAnotherProgramsTurn) {
  const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  base::SystemFile::Append appended = base::SystemFile::Append::Written;
  std::thread writer([&] {
    std::string error;
    appended = record.Append(Line("B2"), error, [&] { return stop.load(); });
    done = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(done.load()) << "the append did not wait for the turn";
  stop = true;
  for (int i = 0; i < 500 && !done.load(); ++i) std::this_thread::sleep_for(10ms);
  const bool endedWhileHeld = done.load();
  ::flock(other, LOCK_UN);
  ::close(other);
  writer.join();
  EXPECT_TRUE(endedWhileHeld) << "the stop was not seen while the turn was held";
  EXPECT_EQ(appended, base::SystemFile::Append::Stopped);
  EXPECT_EQ(LinesIn(path), 1u);
}
#endif

}  // namespace
}  // namespace velora::station
