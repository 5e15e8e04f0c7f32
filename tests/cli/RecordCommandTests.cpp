// velora record: a production record written by flash --record, then cut off as a crash leaves
// it, summarised for people and for scripts.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

using test::Lines;
using test::RunVelora;
using test::ScratchFolder;
using test::WriteBytes;

// Runs the built velora on production records and checks its exit code, its text report and its
// JSON report. A record comes from a real flash of simulated boards, from lines the test writes
// itself, or from both, with an unfinished start and a torn line appended after the flash. SetUp
// writes the package and only picks the record's path, so a test must fill the record before it
// asks for a summary. Line numbers and totals in the checks follow from that order of writing.
class cliRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    package = (dir / "fw.bin").string();
    WriteBytes(package, test::PackageBuilder().Section(0, 8192, 1).Bytes());
    record = (dir / "flashed.jsonl").string();
  }

  // A1 is flashed, B2's first erase is stalled: two result lines, in either order.
  void FlashTwoBoards() {
    // The variable lists the simulated boards, separated by semicolons. One failed board is enough
    // to make the whole command exit with 1, which the check below relies on.
    const auto flash =
        test::RunVeloraWith({"flash", "--all", "--record", record, package},
                            {"VELORA_SIM_DEVICES=sim:serial=A1;sim:serial=B2,stall=5"});
    ASSERT_EQ(flash.exitCode, 1) << flash.out << flash.err;
  }

  // What a station cut off by a power loss leaves: a started line of C3 that no result
  // follows, and half a line.
  void CutOff() {
    std::ofstream out(record, std::ios::app | std::ios::binary);
    out << R"({"schema":1,"event":"started","time":"2000-01-01T07:10:00.125Z","device":"sim:serial=C3",)"
        << R"("serial":"C3","vid":4617,"pid":1,"package":"fw.bin","package_sha256":"00"})"
        << "\n"
        << R"({"schema":1,"event":"result","time":"2026-12-17T07:1)";
  }

  ScratchFolder dir;
  std::string package;
  std::string record;
};

TEST_F(cliRecord, TextNamesEachBoardTheUnfinishedOnesTotalsAndTheTornLine) {
  FlashTwoBoards();
  CutOff();
  const auto summary = RunVelora({"record", record});
  EXPECT_EQ(summary.exitCode, 0) << summary.err;  // a report, failures and all
  EXPECT_EQ(summary.err, "");
  const std::string& out = summary.out;
  EXPECT_NE(out.find("3 boards, 3 attempts"), std::string::npos) << out;
  // The two boards may finish in either order, so each is looked for on every line instead of at a
  // fixed place.
  bool a1 = false, b2 = false;
  for (const std::string& line : Lines(out)) {
    a1 = a1 || (line.rfind("A1 ", 0) == 0 && line.find(" ok ") != std::string::npos);
    b2 = b2 || (line.rfind("B2 ", 0) == 0 && line.find(" erase-error ") != std::string::npos &&
                line.find("erase flash fail!") != std::string::npos);
  }
  EXPECT_TRUE(a1) << out;
  EXPECT_TRUE(b2) << out;
  // The search is case-sensitive and finds the heading, not the "unfinished" of the totals. C3 is
  // then looked for only from there on, so a row of it among the finished boards would not count.
  const std::size_t unfinished = out.find("Unfinished");
  ASSERT_NE(unfinished, std::string::npos) << out;
  bool c3 = false;
  for (const std::string& line : Lines(out.substr(unfinished))) {
    c3 = c3 || (line.rfind("C3 ", 0) == 0 && line.find(" sim:serial=C3 ") != std::string::npos &&
                line.find(" 2000-01-01T07:10:00.125Z ") != std::string::npos);
  }
  EXPECT_TRUE(c3) << out;
  // An unfinished board counts against the yield: 1 ok of 3 boards is 33.3 %, not 1 of the 2 that
  // have a result.
  EXPECT_NE(out.find("1 ok, 1 failed, 1 unfinished; yield 33.3 % (1 of 3 boards)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("1 line is no record line: line 6 (the file ends inside line 6"),
            std::string::npos)
      << out;
}

TEST_F(cliRecord, JsonIsOneObjectWithBoardsUnfinishedTotalsAndBadLines) {
  FlashTwoBoards();
  CutOff();
  const auto summary = RunVelora({"record", "--json", record});
  EXPECT_EQ(summary.exitCode, 0) << summary.err;
  const auto lines = Lines(summary.out);
  ASSERT_EQ(lines.size(), 1u) << summary.out;
  // ordered_json keeps the keys in the order they were printed; the plain json type sorts them,
  // and the check for "schema" as first key would then say nothing about the output.
  const auto json = nlohmann::ordered_json::parse(lines[0]);
  // Checked first and with a default, so that an error object in place of a summary stops the test
  // here with its text shown.
  ASSERT_EQ(json.value("event", ""), "record-summary") << json;
  EXPECT_EQ(json.begin().key(), "schema");
  EXPECT_EQ(json["schema"], 1);
  EXPECT_EQ(json["event"], "record-summary");
  EXPECT_EQ(json["file"], record);
  EXPECT_EQ(json["lines"], 6);  // a started and a result line per flashed board, then ours
  ASSERT_EQ(json["boards"].size(), 2u);
  // The order of the boards depends on which finished first, so the expected values are chosen by
  // the board's name.
  for (const auto& board : json["boards"]) {
    EXPECT_EQ(board["ok"], board["board"] == "A1") << board;
    EXPECT_EQ(board["result"], board["board"] == "A1" ? "ok" : "erase-error") << board;
    EXPECT_EQ(board["device"], board["board"] == "A1" ? "sim:serial=A1" : "sim:serial=B2,stall=5");
  }
  ASSERT_EQ(json["unfinished"].size(), 1u);
  EXPECT_EQ(json["unfinished"][0]["board"], "C3");
  EXPECT_EQ(json["unfinished"][0]["line"], 5);
  EXPECT_EQ(json["totals"],
            (nlohmann::ordered_json{
                {"boards", 3}, {"ok", 1}, {"failed", 1}, {"unfinished", 1}, {"attempts", 3}}));
  // JSON carries the unrounded fraction, where the text report prints 33.3 %.
  EXPECT_NEAR(json["yield"].get<double>(), 1.0 / 3.0, 1e-9);
  // The cut-off start is dated before the flash that wrote the other lines.
  EXPECT_EQ(json["first_time"], "2000-01-01T07:10:00.125Z");
  // Timestamps of this form, year first and with fixed widths, sort as text in order of time.
  EXPECT_GT(json["last_time"].get<std::string>(), json["first_time"].get<std::string>());
  EXPECT_EQ(json["bad_line_count"], 1);
  EXPECT_EQ(json["bad_lines"], nlohmann::json::array({6}));
  EXPECT_EQ(json["torn_last_line"], true);
}

// Blank boards often share a factory serial: the station's own result ("1 failed") and the
// record's report of the same boards agree.
TEST_F(cliRecord, BoardsSharingASerialAreCountedApart) {
  // Only the stall option tells the two device paths apart. A report that grouped by serial alone
  // would merge them into one board with two attempts.
  const auto flash =
      test::RunVeloraWith({"flash", "--all", "--record", record, package},
                          {"VELORA_SIM_DEVICES=sim:serial=BLANK;sim:serial=BLANK,stall=5"});
  ASSERT_EQ(flash.exitCode, 1) << flash.out << flash.err;
  ASSERT_NE(flash.out.find("1 ok, 1 failed"), std::string::npos) << flash.out;
  const auto summary = RunVelora({"record", record});
  EXPECT_EQ(summary.exitCode, 0) << summary.err;
  EXPECT_NE(summary.out.find("1 ok, 1 failed, 0 unfinished; yield 50.0 % (1 of 2 boards)"),
            std::string::npos)
      << summary.out;
}

// Two stations append to one record, each with a socket of the same path; station B's run is
// cut off while station A's ends. Both boards are in the report, and each station is named.
TEST_F(cliRecord, ABoardLeftUnfinishedByOneOfTwoStationsIsReported) {
  // Builds one record line. The tail goes in between two fields and must bring its own leading
  // comma; an empty tail leaves valid JSON.
  const auto line = [](const char* event, const char* run, const char* station, const char* serial,
                       const char* tail) {
    return std::string(R"({"schema":1,"event":")") + event +
           R"(","time":"2026-12-17T07:10:00.000Z","device":"sim:0","serial":")" + serial +
           R"(","package":"fw.bin")" + tail + R"(,"run_id":")" + run + R"(","station_id":")" +
           station + "\"}\n";
  };
  // The stream is a temporary: it is closed, and its text written out, at the end of this
  // statement, before velora reads the file. Both starts name the device "sim:0", so matching by
  // device alone could let A's result close B's start; serial, run_id and station_id differ.
  std::ofstream(record, std::ios::binary)
      << line("started", "a-1", "A", "S1", "") << line("started", "b-1", "B", "S2", "")
      << line("result", "a-1", "A", "S1", R"(,"ok":true,"result":"ok","message":"upgrade ok")");
  const auto summary = RunVelora({"record", record});
  EXPECT_EQ(summary.exitCode, 0) << summary.err;
  EXPECT_NE(summary.out.find("1 ok, 0 failed, 1 unfinished; yield 50.0 % (1 of 2 boards)"),
            std::string::npos)
      << summary.out;
  const auto json = nlohmann::json::parse(RunVelora({"record", "--json", record}).out);
  ASSERT_EQ(json["unfinished"].size(), 1u) << json;
  EXPECT_EQ(json["unfinished"][0]["board"], "S2");
  EXPECT_EQ(json["unfinished"][0]["station_id"], "B");
  EXPECT_EQ(json["boards"][0]["station_id"], "A");
}

TEST_F(cliRecord, AnEmptyRecordIsReadAndSaysSo) {
  // The file exists with zero bytes, which is a readable record and not the missing file that
  // exits with 1.
  WriteBytes(record, {});
  const auto text = RunVelora({"record", record});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("no boards recorded"), std::string::npos) << text.out;
  const auto json = nlohmann::json::parse(RunVelora({"record", "--json", record}).out);
  ASSERT_EQ(json.value("event", ""), "record-summary") << json;
  // With no boards a yield would be 0 divided by 0, so it is null rather than 0, which would read
  // as every board failing. The counts remain plain zeros.
  EXPECT_EQ(json["yield"], nullptr);
  EXPECT_EQ(json["first_time"], nullptr);
  EXPECT_EQ(json["totals"]["boards"], 0);
}

TEST_F(cliRecord, ARecordThatCannotBeReadExitsOneAndBadArgumentsTwo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  const std::string missing = (dir / "missing.jsonl").string();
  // A file that cannot be read exits with 1, a wrong number of file names with 2.
  const std::vector<Case> cases = {
      {"missing file", {"record", missing}, 1, "No such file"},
      {"a folder", {"record", dir.Path().string()}, 1, "directory"},
      {"no file named", {"record"}, 2, "FILE"},
      {"two files", {"record", missing, missing}, 2, "bad arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = RunVelora(c.args);
    EXPECT_EQ(text.exitCode, c.exitCode) << text.err;
    // In text mode the error goes to stderr alone, so a script reading stdout gets nothing to
    // mistake for a report.
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find(c.says), std::string::npos) << text.err;

    std::vector<std::string> args = c.args;
    // Puts the option right behind "record" and before any file name. Each case must therefore
    // hold at least the command's name.
    args.insert(args.begin() + 1, "--json");
    const auto json = RunVelora(args);
    EXPECT_EQ(json.exitCode, c.exitCode);
    const auto lines = Lines(json.out);
    // With --json the error is itself one JSON line on stdout, carrying the same code as the
    // process exit.
    ASSERT_EQ(lines.size(), 1u) << json.out << json.err;
    const auto error = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(error["event"], "error");
    EXPECT_EQ(error["exit_code"], c.exitCode);
  }
}

}  // namespace
}  // namespace velora::cli
