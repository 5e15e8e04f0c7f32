// With --json every line a command writes, on stdout and stderr, outcomes and errors alike, is
// one object that starts with "schema": 1 and then "event".
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

using namespace std::chrono_literals;
using test::Lines;
using test::RunVeloraWith;
using test::ScratchFolder;
using test::WriteBytes;
using Ordered = nlohmann::ordered_json;

// Every line of `text` is an object that opens with schema 1 and an event; the events in order.
std::vector<std::string> Events(const std::string& text) {
  std::vector<std::string> events;
  for (const std::string& line : Lines(text)) {
    SCOPED_TRACE(line);
    // An ordered object keeps the keys as they were written. The plain json type sorts them, which
    // would put "event" before "schema" and make the order checks below meaningless.
    Ordered object;
    EXPECT_NO_THROW(object = Ordered::parse(line));
    // A line that fails to parse leaves the object null, so it ends here too. The size check
    // guarantees that the iterator can step to a second key below.
    if (!object.is_object() || object.size() < 2) {
      ADD_FAILURE() << "not an object with schema and event";
      continue;
    }
    auto it = object.begin();
    EXPECT_EQ(it.key(), "schema");
    EXPECT_EQ(it.value(), 1);
    ++it;
    EXPECT_EQ(it.key(), "event");
    // An event that is not a string still takes its place, as an empty name, so the caller's
    // comparison of the list fails instead of a throw ending the test.
    events.push_back(it.value().is_string() ? it.value().get<std::string>() : "");
  }
  return events;
}

class cliJsonLines : public ::testing::Test {
 protected:
  void SetUp() override {
    package = (dir / "fw.bin").string();
    WriteBytes(package, test::PackageBuilder().Section(0, 8192, 1).Bytes());
    cutShort = (dir / "cut.bin").string();
    WriteBytes(cutShort, test::PackageBuilder().Section(0x10000, 8192, 1, 100).Bytes());
    Plug({"sim:serial=J1", "sim:serial=J2"});
  }

  void Plug(const std::vector<std::string>& devices) const {
    // The inner block closes the stream, and so flushes it, before the rename puts the finished
    // list in place of the old one.
    const std::string temp = listFile + ".new";
    {
      std::ofstream out(temp);
      for (const std::string& d : devices) out << d << "\n";
    }
    std::filesystem::rename(temp, listFile);
  }

  // Members are initialized in the order they are declared: the folder must come before the list
  // file inside it, and that before the variable holding its path.
  ScratchFolder dir;
  std::string package, cutShort;
  std::string listFile = (dir / "devices.txt").string();
  std::string listVariable = "VELORA_SIM_DEVICES=@" + listFile;
};

TEST_F(cliJsonLines, EveryLineOfEveryCommandStartsWithSchemaAndEvent) {
  const std::string record = (dir / "record.jsonl").string();
  const std::string missing = (dir / "missing").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> out;  // the events on stdout, in order
  };
  // The order matters for one pair: the flash case writes the record that the first record case
  // then reads. A failing exit code doesn't always mean an error event: checking the cut package
  // exits 3 but still writes "check".
  const std::vector<Case> cases = {
      {{"list", "--json"}, 0, {"list"}},
      {{"list", "--json", "--match", "zz"}, 2, {"error"}},
      {{"check", "--json", package}, 0, {"check"}},
      {{"check", "--json", cutShort}, 3, {"check"}},
      {{"check", "--json", missing}, 1, {"error"}},
      {{"inspect", "--json", cutShort}, 0, {"inspect"}},
      {{"info", "--json", "--device", "sim:"}, 0, {"info"}},
      // the application-information request stalled: the other answers, and a warning
      {{"info", "--json", "--device", "sim:stall=11"}, 0, {"info"}},
      {{"flash", "--json", "--record", record, "--serial", "J1", package}, 0, {"result"}},
      {{"record", "--json", record}, 0, {"record-summary"}},
      {{"record", "--json", missing}, 1, {"error"}},
      {{"nonsense", "--json"}, 2, {"error"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    SCOPED_TRACE(name);
    const auto run = RunVeloraWith(c.args, {listVariable});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_EQ(Events(run.out), c.out) << run.out;
    // The returned names are dropped here; the call is made for the checks it runs on each line of
    // stderr.
    Events(run.err);
  }
  const auto partly = RunVeloraWith({"info", "--json", "--device", "sim:stall=11"}, {});
  EXPECT_EQ(Events(partly.err), std::vector<std::string>{"warning"}) << partly.err;
  const auto listed = Ordered::parse(RunVeloraWith({"list", "--json"}, {listVariable}).out);
  // This stops the test when the list is too short, since indexing a const array past its end is
  // undefined.
  ASSERT_EQ(listed["devices"].size(), 2u) << listed;
  EXPECT_EQ(listed["devices"][0]["serial"], "J1");
}

TEST_F(cliJsonLines, WatchNamesEachArrivalAndRemovalAsAnEvent) {
  // Replaces the two devices of SetUp before the watch starts, so that its first report is a
  // single arrival.
  Plug({"sim:serial=W1"});
  test::VeloraProcess watch({"list", "--watch", "--json"}, {listVariable});
  const auto waitForLines = [&watch](std::size_t count) {
    // Gives up after about 10 seconds (1000 times 10 ms) without failing; the count of events
    // checked after the process ends shows what was missed.
    for (int attempt = 0; attempt < 1000 && Lines(watch.OutSoFar()).size() < count; ++attempt) {
      std::this_thread::sleep_for(10ms);
    }
  };
  // The watch must have reported W1 before the swap, or it might see only W2 and write no removal.
  waitForLines(1);
  Plug({"sim:serial=W2"});
  // The count covers all output so far: one line for W1 arriving, then two for the swap.
  waitForLines(3);
  watch.Signal(SIGINT);
  const auto result = watch.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> events = Events(result.out);
  ASSERT_EQ(events.size(), 3u) << result.out;
  EXPECT_EQ(events[0], "arrived");
  // W1 leaves and W2 comes with the same look: removals are written first.
  EXPECT_EQ(events[1], "removed");
  EXPECT_EQ(events[2], "arrived");
  const auto lines = Lines(result.out);
  EXPECT_EQ(nlohmann::json::parse(lines[1])["path"], "sim:serial=W1");
  EXPECT_EQ(nlohmann::json::parse(lines[2])["serial"], "W2");
}

// The error of an invalid package names its fields as docs/json.md does.
TEST_F(cliJsonLines, InspectsErrorCarriesKindOffsetSectionAndReason) {
  const std::string bad = (dir / "bad.bin").string();
  WriteBytes(bad, test::PackageBuilder().Section(0, 100, 1).Magic(0x12345678).Bytes());
  const auto inspect = RunVeloraWith({"inspect", "--json", bad}, {});
  EXPECT_EQ(inspect.exitCode, 3);
  const auto error = nlohmann::json::parse(inspect.out)["error"];
  std::set<std::string> keys;
  for (const auto& [key, value] : error.items()) keys.insert(key);
  // Comparing whole sets makes an extra field fail as well as a missing one.
  EXPECT_EQ(keys, (std::set<std::string>{"kind", "offset", "section", "reason"})) << error;
  EXPECT_NE(error["reason"].get<std::string>().find("magic"), std::string::npos) << error;
}

}  // namespace
}  // namespace velora::cli
