// The summary of a production record: which line decides each board, which runs were cut off,
// and which lines are no record lines, whatever pieces the file is read in.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "station/RecordSummary.h"

namespace velora::station {
namespace {

// Writes the JSON by hand, with no run id and no station, so cases built from it can pair a start
// with its result only by device. The values go in unescaped: a device or serial holding a quote
// or a backslash would break the line.
std::string Started(const std::string& device, const std::string& serial,
                    const std::string& time = "2026-12-17T07:10:00.000Z") {
  return R"({"schema":1,"event":"started","time":")" + time + R"(","device":")" + device +
         R"(","serial":")" + serial + R"(","vid":7504,"pid":24713,"package":"fw.bin"})";
}

// An empty `result` lets `ok` choose the word: true gives "ok", false gives "erase-error". A given
// word wins, so `Result("d2", "B2", false, "not-started")` writes that word with ok false and exit
// code 1.
std::string Result(const std::string& device, const std::string& serial, bool ok,
                   const std::string& result = "",
                   const std::string& time = "2026-12-17T07:10:00.000Z") {
  const std::string word = result.empty() ? (ok ? "ok" : "erase-error") : result;
  return R"({"schema":1,"event":"result","time":")" + time + R"(","device":")" + device +
         R"(","serial":")" + serial + R"(","ok":)" + (ok ? "true" : "false") + R"(,"exit_code":)" +
         (ok ? "0" : "1") + R"(,"result":")" + word +
         R"(","message":"m","reason":"r","seconds":1.5})";
}

// Lines as the station writes them: with a run id and the station's id.
std::string StartedRun(const std::string& run, const std::string& station,
                       const std::string& device, const std::string& serial) {
  // Goes through the station's own line type and JSON writer, so the names of the run id and
  // station fields are not repeated in the test.
  RecordLine line;
  line.event = RecordLine::Event::Started;
  line.time = "2026-12-17T07:10:00.000Z";
  line.runId = run;
  line.device = {device, serial, {}, {}};
  line.tags.stationId = station;
  // The text has to come back without a newline: Joined adds one per line, and a blank line would
  // count as a bad line.
  return JsonLine(RecordLineJson(line));
}

// The run id is what ties this line to its StartedRun line: both calls must be given the same one,
// as "a-1" is in the cases below.
std::string ResultRun(const std::string& run, const std::string& station, const std::string& device,
                      const std::string& serial, bool ok) {
  RecordLine line;
  line.event = RecordLine::Event::Result;
  line.time = "2026-12-17T07:10:00.000Z";
  line.runId = run;
  line.device = {device, serial, {}, {}};
  line.tags.stationId = station;
  line.ok = ok;
  line.result = ok ? "ok" : "erase-error";
  return JsonLine(RecordLineJson(line));
}

// Feeds the whole text in one piece to a fresh summary. Finish is needed even when the text ends
// in a newline, since runs still open become unfinished boards only in the report.
RecordReport Summarise(const std::string& text) {
  RecordSummary summary;
  summary.Feed(text);
  return summary.Finish();
}

// The last line gets its newline too, so a record built here is not torn unless a test appends
// more text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What a board's entry should say: its name, whether it ended ok, unfinished, its line.
struct BoardWant {
  // The serial, or the device where neither the start nor the result carries a serial.
  std::string board;
  bool ok;
  bool unfinished;
  // Counted from 1: the line of the result that decides, or of the started line when the run was
  // cut off.
  std::size_t line;
  // Runs of this board, where a start and its result are one run: a failed result, then a start
  // and its result, make 2.
  std::size_t attempts;
};

// One record and the boards expected from it. An unfinished board is placed where its run is known
// to be cut off: at the next start on its device, or at the end of the record. So A1 comes before
// B2 when B2 starts on the same device, and after B2 when A1's run is simply left open.
struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<BoardWant> boards;  // in report order
};

// GoogleTest names a failing case by this, not by its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Holds no state of its own; it only carries the Case to the test body.
class RecordBoards : public ::testing::TestWithParam<Case> {};

// The position in the report is checked along with the content, so the boards of a case must be
// written in report order.
TEST_P(RecordBoards, EachBoardEndsWithItsLastOutcome) {
  const Case& c = GetParam();
  const RecordReport report = Summarise(Joined(c.lines));
  // Shows that each line of the case was understood. Without it, a typing slip in the JSON would
  // show up as a missing board, with no hint of the cause. It also means that an event of another
  // kind, such as "summary", is not a bad line.
  EXPECT_EQ(report.badLineCount, 0u);
  // Must stop the test on a mismatch, because the loop below indexes the report by the expected
  // count.
  ASSERT_EQ(report.BoardCount(), c.boards.size());
  for (std::size_t i = 0; i < c.boards.size(); ++i) {
    SCOPED_TRACE(c.boards[i].board);
    const RecordBoard got = report.Board(i);
    EXPECT_EQ(got.board, c.boards[i].board);
    EXPECT_EQ(got.ok, c.boards[i].ok);
    EXPECT_EQ(got.unfinished, c.boards[i].unfinished);
    EXPECT_EQ(got.line, c.boards[i].line);
    EXPECT_EQ(got.attempts, c.boards[i].attempts);
  }
}

INSTANTIATE_TEST_SUITE_P(
    cliRecordSummary, RecordBoards,
    ::testing::Values(
        Case{"StartedThenResult",
             {Started("d1", "A1"), Result("d1", "A1", true)},
             {{"A1", true, false, 2, 1}}},
        Case{"StartedWithoutResultIsUnfinished",
             {Started("d1", "A1"), Started("d2", "B2"), Result("d2", "B2", true)},
             {{"B2", true, false, 3, 1}, {"A1", false, true, 1, 1}}},
        Case{"TheDeviceStartingAgainCutsTheRunBefore",
             {Started("d1", "A1"), Started("d1", "B2"), Result("d1", "B2", true)},
             {{"A1", false, true, 1, 1}, {"B2", true, false, 3, 1}}},
        Case{"InterleavedDevicesPairByDevice",
             {Started("d1", "A1"), Started("d2", "B2"), Result("d2", "B2", false),
              Result("d1", "A1", true)},
             {{"B2", false, false, 3, 1}, {"A1", true, false, 4, 1}}},
        Case{"ResultsWithoutStartsCountAsTheyAre",
             {Result("d1", "A1", false), Result("d2", "B2", false, "not-started")},
             {{"A1", false, false, 1, 1}, {"B2", false, false, 2, 1}}},
        Case{"TheLastResultOfABoardDecides",
             {Result("d1", "A1", false), Started("d2", "A1"), Result("d2", "A1", true)},
             {{"A1", true, false, 3, 2}}},
        Case{"ACutOffBoardFlashedAgainElsewhereIsDone",
             {Started("d1", "A1"), Started("d2", "A1"), Result("d2", "A1", true)},
             {{"A1", true, false, 3, 2}}},
        Case{"ABoardFlashedAndThenCutOffIsUnfinished",
             {Started("d1", "A1"), Result("d1", "A1", true), Started("d1", "A1")},
             {{"A1", false, true, 3, 2}}},
        Case{"ABoardWithoutSerialIsNamedByItsDevice",
             {Started("d1", ""), Result("d1", "", true), Result("d2", "", false)},
             {{"d1", true, false, 2, 1}, {"d2", false, false, 3, 1}}},
        Case{"AResultWithoutSerialTakesItsStartsSerial",
             {Started("d1", "A1"), Result("d1", "", true)},
             {{"A1", true, false, 2, 1}}},
        // Blank boards often share a factory serial: each socket's board is a board of its own.
        Case{
            "BoardsSharingASerialInTwoSocketsAreTwoBoards",
            {StartedRun("r-1", "", "d1", "BLANK"), StartedRun("r-2", "", "d2", "BLANK"),
             ResultRun("r-1", "", "d1", "BLANK", false), ResultRun("r-2", "", "d2", "BLANK", true)},
            {{"BLANK", false, false, 3, 1}, {"BLANK", true, false, 4, 1}}},
        // Two stations write one record, both with a socket of the same path: a result pairs
        // with its own run's start, and the other station's cut-off board stays unfinished.
        Case{"InterleavedStationsPairByRunId",
             {StartedRun("a-1", "A", "d1", "S1"), StartedRun("b-1", "B", "d1", "S2"),
              ResultRun("a-1", "A", "d1", "S1", true)},
             {{"S1", true, false, 3, 1}, {"S2", false, true, 2, 1}}},
        Case{"StationsWithoutIdsArePairedByRunIdToo",
             {StartedRun("a-1", "", "d1", "S1"), StartedRun("b-1", "", "d1", "S2"),
              ResultRun("b-1", "", "d1", "S2", false), ResultRun("a-1", "", "d1", "S1", true)},
             {{"S2", false, false, 3, 1}, {"S1", true, false, 4, 1}}},
        Case{"ARunCutOffAndFlashedAgainByANewProcessIsDone",
             {StartedRun("a-1", "A", "d1", "S1"), StartedRun("c-1", "A", "d1", "S1"),
              ResultRun("c-1", "A", "d1", "S1", true)},
             {{"S1", true, false, 3, 2}}},
        Case{"AResultWithARunIdButNoStartCountsAsItIs",
             {ResultRun("a-1", "A", "d1", "S1", false)},
             {{"S1", false, false, 1, 1}}},
        Case{"OtherEventsAreNotCounted",
             {R"({"schema":1,"event":"summary","ok":1,"failed":0})", Result("d1", "A1", true)},
             {{"A1", true, false, 2, 1}}}),
    [](const ::testing::TestParamInfo<Case>& test) { return test.param.name; });

// Good lines stand first and last, so the test also shows that bad ones in between neither stop
// the reading nor shift the numbering.
TEST(cliRecordSummary, LinesThatAreNoRecordLinesAreCountedByNumber) {
  const std::vector<std::string> lines = {
      Result("d1", "A1", true),
      "not json at all",
      "[1, 2]",
      R"({"schema":2,"event":"result","device":"d1","ok":true})",
      R"({"schema":1,"event":"result","ok":true})",
      R"({"schema":1,"event":"result","device":"d1"})",
      R"({"schema":1,"event":"started","device":7})",
      "",
      Result("d2", "B2", false),
  };
  const RecordReport report = Summarise(Joined(lines));
  // Bad and blank lines are counted too, so line numbers match what an editor shows.
  EXPECT_EQ(report.lines, 9u);
  EXPECT_EQ(report.badLineCount, 7u);
  EXPECT_EQ(report.badLines, (std::vector<std::size_t>{2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(report.tornLastLine);
  EXPECT_EQ(report.Ok(), 1u);
  EXPECT_EQ(report.Failed(), 1u);
}

TEST(cliRecordSummary, ALineCutShortAtTheEndIsBadAndTorn) {
  // The first 40 characters of a one-object line lack the closing brace, so the piece cannot be
  // read as JSON, and no newline follows it.
  const std::string whole = Result("d1", "A1", true);
  const RecordReport report =
      Summarise(Started("d2", "B2") + "\n" + whole + "\n" + whole.substr(0, 40));
  EXPECT_EQ(report.lines, 3u);
  EXPECT_EQ(report.badLines, std::vector<std::size_t>{3});
  EXPECT_TRUE(report.tornLastLine);
  // The cut piece adds no board, though it begins like a result line.
  ASSERT_EQ(report.BoardCount(), 2u);
  EXPECT_EQ(report.Unfinished(), 1u);  // B2's run never ended
  EXPECT_EQ(report.Ok(), 1u);
}

// The one-piece reading is the reference for the others, and is itself checked against fixed
// numbers at the end. Otherwise all readings could agree on the same wrong report.
TEST(cliRecordSummary, TheSameReportWhateverPiecesTheFileIsReadIn) {
  const std::string text = Joined({Started("d1", "A1"), Result("d1", "A1", true), "garbage\r",
                                   Started("d2", "B2") + "\r", Result("d2", "B2", false) + "\r"}) +
                           Started("d3", "C3");
  const RecordReport whole = Summarise(text);
  // Pieces of 1 split every CR from its LF and every line inside its words; the larger sizes move
  // the cuts to other places.
  for (const std::size_t piece : {1u, 2u, 7u, 100u}) {
    SCOPED_TRACE(piece);
    RecordSummary summary;
    // `substr` shortens the last piece by itself when fewer characters are left.
    for (std::size_t at = 0; at < text.size(); at += piece) summary.Feed(text.substr(at, piece));
    const RecordReport report = summary.Finish();
    EXPECT_EQ(report.lines, whole.lines);
    EXPECT_EQ(report.badLines, whole.badLines);
    EXPECT_EQ(report.tornLastLine, whole.tornLastLine);
    ASSERT_EQ(report.BoardCount(), whole.BoardCount());
    for (std::size_t i = 0; i < report.BoardCount(); ++i) {
      EXPECT_EQ(report.Board(i).board, whole.Board(i).board);
      EXPECT_EQ(report.Board(i).ok, whole.Board(i).ok);
      EXPECT_EQ(report.Board(i).unfinished, whole.Board(i).unfinished);
    }
  }
  // Lines ending in CR LF are read as lines; the complete last line without newline counts.
  EXPECT_EQ(whole.lines, 6u);
  EXPECT_EQ(whole.badLines, std::vector<std::size_t>{3});
  EXPECT_TRUE(whole.tornLastLine);
  EXPECT_EQ(whole.Ok(), 1u);
  EXPECT_EQ(whole.Failed(), 1u);
  EXPECT_EQ(whole.Unfinished(), 1u);
}

TEST(cliRecordSummary, AnOverlongLineIsSkippedWithoutHoldingIt) {
  RecordSummary summary;
  const std::string chunk(64 * 1024, 'x');
  // Runs while the bytes fed are at most the limit, so it ends with more than LONGEST_LINE bytes
  // fed and no newline among them.
  for (std::size_t fed = 0; fed <= RecordSummary::LONGEST_LINE; fed += chunk.size())
    summary.Feed(chunk);
  summary.Feed("\n" + Result("d1", "A1", true) + "\n");
  const RecordReport report = summary.Finish();
  EXPECT_EQ(report.lines, 2u);
  EXPECT_EQ(report.badLines, std::vector<std::size_t>{1});
  EXPECT_EQ(report.Ok(), 1u);
}

TEST(cliRecordSummary, BadLineNumbersAreKeptUpToALimitAndCountedBeyond) {
  std::string text;
  // Five more than are kept, so the count and the list must differ.
  const std::size_t bad = RecordSummary::BAD_LINES_KEPT + 5;
  for (std::size_t i = 0; i < bad; ++i) text += "x\n";
  const RecordReport report = Summarise(text);
  EXPECT_EQ(report.badLineCount, bad);
  EXPECT_EQ(report.badLines.size(), RecordSummary::BAD_LINES_KEPT);
  // Line n is the nth bad line here, so the last number kept equals the limit only if the first
  // ones are kept and the later ones dropped.
  EXPECT_EQ(report.badLines.back(), RecordSummary::BAD_LINES_KEPT);
}

// The first board comes from lines with a station id, the second from a hand-written line without
// one, which gives an empty station instead of a bad line.
TEST(cliRecordSummary, ABoardNamesItsStationAndSocket) {
  const RecordReport report =
      Summarise(Joined({StartedRun("a-1", "A", "d1", "S1"), ResultRun("a-1", "A", "d1", "S1", true),
                        Result("d2", "S2", true)}));
  ASSERT_EQ(report.BoardCount(), 2u);
  EXPECT_EQ(report.Board(0).station, "A");
  EXPECT_EQ(report.Board(0).device, "d1");
  EXPECT_EQ(report.Board(1).station, "");
  // One board with a station is enough; the record with none gives false.
  EXPECT_TRUE(report.AnyStation());
  EXPECT_FALSE(Summarise(Result("d2", "S2", true) + "\n").AnyStation());
}

TEST(cliRecordSummary, TotalsYieldAndTimeRange) {
  const RecordReport report = Summarise(Joined({
      Result("d2", "B2", true, "", "2026-12-17T08:00:00.000Z"),
      Result("d1", "A1", false, "", "2026-12-17T07:00:00.000Z"),
      Started("d1", "A1", "2026-12-17T09:30:00.000Z"),
      Result("d3", "C3", true, "", "2026-12-17T07:30:00.000Z"),
  }));
  EXPECT_EQ(report.Ok(), 2u);
  EXPECT_EQ(report.Failed(), 0u);
  EXPECT_EQ(report.Unfinished(), 1u);
  EXPECT_EQ(report.Attempts(), 4u);
  ASSERT_TRUE(report.Yield());
  // Unfinished boards lower the yield: 2 ok out of 2 ok, 0 failed and 1 unfinished.
  EXPECT_DOUBLE_EQ(*report.Yield(), 2.0 / 3.0);
  // Several stations append to one file: its lines need not be in time order.
  EXPECT_EQ(report.firstTime, "2026-12-17T07:00:00.000Z");
  EXPECT_EQ(report.lastTime, "2026-12-17T09:30:00.000Z");

  // With no boards there is nothing to divide by, so the yield is absent instead of 0.
  EXPECT_FALSE(Summarise("").Yield());
}

}  // namespace
}  // namespace velora::station
