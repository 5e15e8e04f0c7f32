// The station's one loop, driven with simulated boards and no process: a fixed set of devices,
// boards landing in watched sockets (a fake discovery), the count, a stop while runs go on, a
// second stop that abandons them, and the record (a started line before a board is touched).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "engine/ResultTexts.h"
#include "engine/package/Package.h"
#include "station/DeviceRuns.h"
#include "station/RecordFile.h"
#include "station/Station.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::station {
namespace {

using Kind = StationEvent::Kind;

// Discovery whose listing the test sets; a change wakes the station's watcher.
class FakeDiscovery : public discovery::DeviceDiscovery {
 public:
  // May be called from `react` on the loop's thread while the watcher waits, so the listing and
  // the counter change together under the lock.
  void Set(std::vector<discovery::DeviceInterface> present) {
    std::lock_guard lock(m_lock);
    m_present = std::move(present);
    ++m_changes;
    m_changed.notify_all();
  }

  // Hands out a copy made under the lock, so a later Set cannot change a listing the caller is
  // still reading. This fake's listing does not fail.
  bool ListPresent(std::vector<discovery::DeviceInterface>& present) override {
    std::lock_guard lock(m_lock);
    present = m_present;
    return true;
  }

  discovery::WaitResult WaitForChange(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(m_lock);
    // The predicate looks at stored state, so a Set or Wake that came before the wait is not lost:
    // the call then returns at once. It also sends spurious wakeups back to waiting.
    if (!m_changed.wait_for(lock, timeout, [this] { return m_woken || m_changes != m_seen; }))
      return discovery::WaitResult::TimedOut;
    // A change is reported before a wake. With both pending, this call returns Changed and leaves
    // `m_woken` set, so the next one returns Woken.
    if (m_changes != m_seen) {
      // Catches up with the counter in one go: two Sets between waits give a single Changed, and
      // the listing read next is the newest.
      m_seen = m_changes;
      return discovery::WaitResult::Changed;
    }
    // Each wake is used up by one wait; left set, it would end every later wait at once.
    m_woken = false;
    return discovery::WaitResult::Woken;
  }

  void Wake() override {
    std::lock_guard lock(m_lock);
    m_woken = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<discovery::DeviceInterface> m_present;
  // Differs from `m_seen` while a change has not been reported. A Set before the station runs
  // makes it 1 against 0, so the first wait returns Changed.
  std::uint64_t m_changes = 0;
  std::uint64_t m_seen = 0;
  bool m_woken = false;
};

// Keeps every event; `react` may act on one (set the listing, ask to stop) on the loop's thread.
class Recorder : public StationObserver {
 public:
  // Called after the event has been stored, so the counts it reads already include the current
  // event: at the first RunEnded, `results.size()` is 1.
  std::function<void(const StationEvent&)> react;
  std::vector<StationEvent> events;
  std::vector<RecordLine> results;   // of RunEnded, in order
  std::vector<std::string> started;  // the device of each RunStarted, in order
  // Has to be set before Run, because a RunStarted event is resolved through it. The station takes
  // the recorder when it is built, so the pointer can only be filled in afterwards.
  Station* station = nullptr;

  void OnEvent(const StationEvent& event) override {
    events.push_back(event);
    if (event.kind == Kind::RunEnded) results.push_back(*event.result);
    // The device is looked up by socket during the event, which keeps the path of the board that
    // was there at its start.
    if (event.kind == Kind::RunStarted) started.push_back(station->At(event.socket).device.path);
    if (react) react(event);
  }

  std::size_t Count(Kind kind) const {
    std::size_t count = 0;
    for (const StationEvent& event : events) count += event.kind == kind ? 1 : 0;
    return count;
  }
};

class stationLoop : public ::testing::Test {
 protected:
  // The package is built for the simulator's default product, so a board accepts it unless its
  // settings name another one. The check on the report stops a test from running with a package
  // that could only be refused.
  void SetUp() override {
    package = Package::ReadPath(
        WidePath("package.bin", test::BuildPackage(test::SIM_DEFAULT_PRODUCT, {{0, 1, data, {}}}))
            .c_str());
    ASSERT_TRUE(package->Report().Valid());
  }

  // Writes the file as well as returning its path in the wide form that the package reader takes.
  std::wstring WidePath(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    test::WriteBytes(dir / name, bytes);
    return *base::Utf8ToWide((dir / name).string());
  }

  // A simulated board writing its flash to its own image; `extra` adds settings.
  std::string Board(const std::string& serial, const std::string& extra = "") const {
    // The image file is named by the serial, so two boards with one serial write to the same file.
    return "sim:serial=" + serial + ",image1=" + (dir / (serial + ".img")).string() + extra;
  }
  // Looks only for the image file and says nothing of how much was written; HoldsThePackage
  // compares the bytes.
  bool Flashed(const std::string& serial) const {
    return std::filesystem::exists(dir / (serial + ".img"));
  }
  // The board's flash holds the whole package: its run wrote everything.
  bool HoldsThePackage(const std::string& serial) const {
    if (!Flashed(serial)) return false;
    const auto image = test::ReadBytes(dir / (serial + ".img"));
    // The size is compared first, because `std::equal` reads as many bytes from the image as the
    // package data has. Bytes beyond the 24576 of the package are ignored.
    return image.size() >= data.size() && std::equal(data.begin(), data.end(), image.begin());
  }

  // Path and serial follow from the name alone, so the address is all that tells one connection of
  // a board from the next.
  discovery::DeviceInterface Listed(const std::string& serial, std::uint8_t address = 1) const {
    discovery::DeviceInterface entry;
    entry.path = *base::Utf8ToWide(Board(serial));
    entry.serial = *base::Utf8ToWide(serial);
    entry.address = address;
    return entry;
  }

  // Leaves the source of devices open: a test adds either a fixed list or a discovery. The setup
  // points at the fixture's record, which outlives the station because a station is local to its
  // test.
  StationSetup Setup() const {
    StationSetup setup;
    setup.package = package;
    setup.packageIdentity.path = (dir / "package.bin").string();
    setup.record = &record;
    return setup;
  }

  StationSetup Fixed(const std::vector<std::string>& paths) const {
    StationSetup setup = Setup();
    for (const std::string& path : paths) setup.fixed.push_back({path, "", {}, {}});
    return setup;
  }

  // Only tests that read the record, or make it fail, call this; the others run with a record that
  // was never opened.
  void OpenRecord() {
    std::string error;
    ASSERT_TRUE(record.Open((dir / "record.jsonl").string(), error)) << error;
  }

  // The record's lines read back: "started" or the result's word, per line.
  std::vector<std::string> RecordWords() const {
    std::vector<std::string> words;
    std::istringstream lines(test::ReadText(dir / "record.jsonl"));
    for (std::string text; std::getline(lines, text);) {
      // A new line object for each text, so the result word of one line cannot show up under the
      // next.
      RecordLine line;
      const LineRead read = ReadRecordLine(text, line);
      words.push_back(read == LineRead::Started ? "started" : line.result);
    }
    return words;
  }

  // Declared first, so it is destroyed last, after the package and the record that use files in
  // it.
  test::ScratchFolder dir{"velora-station-loop"};
  const std::vector<std::uint8_t> data = test::PatternBytes(24576, 5);
  std::shared_ptr<const Package> package;
  // Mutable because Setup is const but has to hand the station a pointer it can write through.
  mutable RecordFile record;
};

// Delays of 20 ms for erasing and 5 ms for writing, to keep a run going long enough for a stop
// asked for during its progress.
constexpr const char* SLOW = ",erase_delay_us=20000,write_delay_us=5000";

TEST(stationDeviceRuns, TheFiveResultsEndARun) {
  for (const std::int32_t event : {UPGRADE_MSG_OK, UPGRADE_MSG_FILE_ERROR, UPGRADE_MSG_DEVICE_ERROR,
                                   UPGRADE_MSG_ERASE_ERROR, UPGRADE_MSG_WRITE_ERROR}) {
    EXPECT_TRUE(DeviceRuns::IsFinal(event)) << event;
  }
  // Progress and numbers outside the five must leave the run open; taking one for an end would
  // close a run that is still working.
  EXPECT_FALSE(DeviceRuns::IsFinal(UPGRADE_MSG_PROGRESS));
  EXPECT_FALSE(DeviceRuns::IsFinal(255));
  EXPECT_FALSE(DeviceRuns::IsFinal(262));
}

TEST_F(stationLoop, AFixedSetTakesEachDeviceOnceAndRecordsEveryTurn) {
  OpenRecord();
  Recorder recorder;
  // B reports another product than the package is built for, so one run of the three must fail
  // without holding up the others.
  Station station(Fixed({Board("A"), Board("B", ",product=0x11111111"), Board("C")}), recorder);
  recorder.station = &station;
  EXPECT_EQ(station.Run(), Station::Ending::Finished);

  ASSERT_EQ(recorder.results.size(), 3u);
  EXPECT_EQ(station.Ok(), 2u);
  // A failed device is listed by its full path, settings included, not by its serial.
  EXPECT_EQ(station.Failed(), std::vector<std::string>{Board("B", ",product=0x11111111")});
  EXPECT_TRUE(Flashed("A"));
  EXPECT_TRUE(Flashed("C"));
  EXPECT_EQ(recorder.Count(Kind::StopRequested), 0u);
  // Every device's started line is written before any run touches it; the results follow.
  std::vector<std::string> words = RecordWords();
  ASSERT_EQ(words.size(), 6u);
  // The runs go on side by side, so their results may arrive in any order. Only the last three
  // words are sorted; the first three stay in place to show that every start comes before any
  // result.
  std::sort(words.begin() + 3, words.end());
  EXPECT_EQ(words,
            (std::vector<std::string>{"started", "started", "started", "file-error", "ok", "ok"}));
  // The station decides what each turn means: another product is refused before any erase.
  for (const RecordLine& line : recorder.results) {
    if (line.ok) continue;
    EXPECT_EQ(line.exitCode, 3);
    EXPECT_EQ(line.stage, "product-mismatch");
  }
}

// Four runs are expected from two sockets, in the order A, B, A, B. Each listing set in `react`
// allows exactly one further run, so a board taken twice without leaving would show up in
// `started`.
TEST_F(stationLoop, AWatchedSocketTakesANewBoardOnlyAfterADepartureOrANewConnection) {
  FakeDiscovery discovery;
  discovery.Set({Listed("A")});
  Recorder recorder;
  StationSetup setup = Setup();
  setup.discovery = &discovery;
  // Ends the loop after the fourth run; a watched station does not finish by running out of
  // devices.
  setup.count = 4;
  Station station(setup, recorder);
  recorder.station = &station;
  // Keeps a further BoardLeft, coming before the third result, from setting the listing again.
  bool leftOnce = false;
  recorder.react = [&](const StationEvent& event) {
    if (event.kind == Kind::RunEnded && recorder.results.size() == 1) {
      discovery.Set({Listed("A"), Listed("B")});  // A stays: only B is new
    } else if (event.kind == Kind::RunEnded && recorder.results.size() == 2) {
      discovery.Set({Listed("B")});  // A leaves...
    } else if (event.kind == Kind::BoardLeft && !leftOnce && recorder.results.size() == 2) {
      leftOnce = true;
      discovery.Set({Listed("A"), Listed("B")});  // ...and a board lands there, same serial
    } else if (event.kind == Kind::RunEnded && recorder.results.size() == 3) {
      // B is swapped between two listings: the bus gave the new board a new address.
      discovery.Set({Listed("A"), Listed("B", 9)});
    }
  };
  EXPECT_EQ(station.Run(), Station::Ending::Finished);
  // The third entry follows A's departure, the fourth B's change of address from 1 to 9 with path
  // and serial unchanged.
  EXPECT_EQ(recorder.started,
            (std::vector<std::string>{Board("A"), Board("B"), Board("A"), Board("B")}));
  EXPECT_EQ(station.Ok(), 4u);
}

TEST_F(stationLoop, AStopTakesNoNewBoardAndLetsTheRunsFinish) {
  FakeDiscovery discovery;
  // Slow boards, one at a time: B waits while A runs.
  auto a = Listed("A");
  // Only the path is replaced, to add the delays; serial and address stay as listed.
  a.path = *base::Utf8ToWide(Board("A", SLOW));
  auto b = Listed("B", 2);
  b.path = *base::Utf8ToWide(Board("B", SLOW));
  discovery.Set({a, b});
  Recorder recorder;
  StationSetup setup = Setup();
  setup.discovery = &discovery;
  setup.parallel = 1;
  Station station(setup, recorder);
  recorder.station = &station;
  // Asks for a stop at the first progress event, when A is surely running. Once StopRequested has
  // been recorded, later progress asks no more.
  recorder.react = [&](const StationEvent& event) {
    if (event.kind == Kind::RunProgress && recorder.Count(Kind::StopRequested) == 0)
      station.RequestStop(1);
  };
  EXPECT_EQ(station.Run(), Station::Ending::Finished);
  // B was listed from the beginning but had no free place, so the stop leaves it with neither a
  // start nor a result.
  ASSERT_EQ(recorder.results.size(), 1u);
  EXPECT_TRUE(recorder.results[0].ok);
  EXPECT_EQ(recorder.Count(Kind::StopRequested), 1u);
  EXPECT_EQ(recorder.started.size(), 1u);
  EXPECT_FALSE(Flashed("B"));
}

// Here both boards are already running when the stop comes, so both must end ok; a board still
// waiting is a different case.
TEST_F(stationLoop, AStopWhileAFixedSetRunsFinishesEveryRun) {
  Recorder recorder;
  Station station(Fixed({Board("A", SLOW), Board("B", SLOW)}), recorder);
  recorder.station = &station;
  recorder.react = [&](const StationEvent& event) {
    if (event.kind == Kind::RunProgress && recorder.Count(Kind::StopRequested) == 0)
      station.RequestStop(1);
  };
  EXPECT_EQ(station.Run(), Station::Ending::Finished);
  ASSERT_EQ(recorder.results.size(), 2u);
  EXPECT_TRUE(recorder.results[0].ok);
  EXPECT_TRUE(recorder.results[1].ok);
  for (const StationEvent& event : recorder.events) {
    if (event.kind == Kind::StopRequested) {
      // The event tells how many runs the station is still waiting for, which is both boards.
      EXPECT_EQ(event.running, 2u);
    }
  }
}

TEST_F(stationLoop, ASecondStopAbandonsTheRunsAndRecordsThem) {
  OpenRecord();
  {
    // The inner scope matters: the station is destroyed at its end, before the recorder, and the
    // checks after the scope rely on that destruction having waited for the runs.
    Recorder recorder;
    Station station(Fixed({Board("A", SLOW), Board("B", SLOW)}), recorder);
    recorder.station = &station;
    recorder.react = [&](const StationEvent& event) {
      if (event.kind == Kind::RunProgress && recorder.Count(Kind::StopRequested) == 0) {
        // Both requests come within one callback, so the loop meets the second stop while the runs
        // of both boards are still going.
        station.RequestStop(1);
        station.RequestStop(2);
      }
    };
    EXPECT_EQ(station.Run(), Station::Ending::Abandoned);
    ASSERT_EQ(recorder.Count(Kind::Abandoned), 1u);
    // Abandoned must be the last event, and it carries the lines of both runs, since no RunEnded
    // is sent for them.
    const StationEvent& abandoned = recorder.events.back();
    ASSERT_EQ(abandoned.kind, Kind::Abandoned);
    ASSERT_EQ(abandoned.abandoned.size(), 2u);
    for (const RecordLine& line : abandoned.abandoned) EXPECT_EQ(line.result, "interrupted");
    EXPECT_TRUE(recorder.results.empty());
    // The interrupted lines are already in the file when Run returns, before the runs themselves
    // have ended.
    EXPECT_EQ(RecordWords(),
              (std::vector<std::string>{"started", "started", "interrupted", "interrupted"}));
    // At least one image must still be incomplete here. If both were whole, Run would have waited
    // for the runs and the checks after the scope would prove nothing.
    EXPECT_FALSE(HoldsThePackage("A") && HoldsThePackage("B"));
  }
  // The station left with both runs still going: it waited for their ends, never freeing what
  // they use under them.
  EXPECT_TRUE(HoldsThePackage("A"));
  EXPECT_TRUE(HoldsThePackage("B"));
}

// The request is kept until Run starts. Each device of the fixed set still gets a result, so none
// goes missing from the report.
TEST_F(stationLoop, ARequestToStopBeforeTheRunTouchesNoDevice) {
  Recorder recorder;
  Station station(Fixed({Board("A"), Board("B")}), recorder);
  recorder.station = &station;
  station.RequestStop(1);
  EXPECT_EQ(station.Run(), Station::Ending::Finished);
  ASSERT_EQ(recorder.results.size(), 2u);
  for (const RecordLine& line : recorder.results) {
    EXPECT_EQ(line.result, "not-started");
    EXPECT_EQ(line.exitCode, 130);
    EXPECT_NE(line.reason.find("a request to stop came before"), std::string::npos) << line.reason;
  }
  EXPECT_FALSE(Flashed("A"));
  EXPECT_FALSE(Flashed("B"));
}

TEST_F(stationLoop, ARecordThatRefusesTheStartedLineLeavesEveryBoardUntouched) {
  OpenRecord();
  // The record is moved away and its name now leads to a folder: it cannot be opened again.
  std::filesystem::rename(dir / "record.jsonl", dir / "moved.jsonl");
  std::filesystem::create_directory(dir / "record.jsonl");
  Recorder recorder;
  Station station(Fixed({Board("A"), Board("B")}), recorder);
  recorder.station = &station;
  // A refused record is not an abandoned run: Run ends normally, and the failure shows in
  // RecordFailed and in the results.
  EXPECT_EQ(station.Run(), Station::Ending::Finished);
  EXPECT_TRUE(station.RecordFailed());
  // Reported once for the station, not once per board.
  EXPECT_EQ(recorder.Count(Kind::RecordRefused), 1u);
  ASSERT_EQ(recorder.results.size(), 2u);
  for (const RecordLine& line : recorder.results) {
    EXPECT_EQ(line.result, "not-started");
    EXPECT_NE(line.reason.find("the record file cannot be written"), std::string::npos)
        << line.reason;
  }
  EXPECT_FALSE(Flashed("A"));
  EXPECT_FALSE(Flashed("B"));
}

// All three boards get a socket, but the count of 2 limits the starts, so the third is seen and
// left alone.
TEST_F(stationLoop, AWatchedStationEndsAfterItsCount) {
  FakeDiscovery discovery;
  discovery.Set({Listed("A", 1), Listed("B", 2), Listed("C", 3)});
  Recorder recorder;
  StationSetup setup = Setup();
  setup.discovery = &discovery;
  setup.count = 2;
  Station station(setup, recorder);
  recorder.station = &station;
  EXPECT_EQ(station.Run(), Station::Ending::Finished);
  EXPECT_EQ(recorder.started.size(), 2u);
  EXPECT_EQ(recorder.results.size(), 2u);
  EXPECT_EQ(recorder.Count(Kind::SocketAdded), 3u);
}

}  // namespace
}  // namespace velora::station
