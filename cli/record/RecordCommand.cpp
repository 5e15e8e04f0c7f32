// velora record: what a production record (flash --record FILE) says, board by board.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/SystemFile.h"
#include "cli/common/Commands.h"
#include "cli/common/JsonEvents.h"
#include "cli/common/Output.h"
#include "cli/devices/DeviceText.h"
#include "station/RecordSummary.h"

namespace velora::cli {
namespace {

using station::RecordBoard;
using station::RecordReport;
using station::RecordSummary;

// Filled in when the command line is parsed, which happens after AddRecordCommand has returned,
// and read by RunRecord.
struct RecordOptions {
  std::string file;
  bool json = false;
};

// Bytes asked for per read. The size has no tie to line lengths: a line may be split between two
// reads, and the summary is fed the pieces in order.
constexpr unsigned READ_CHUNK = 64 * 1024;

// The report is assigned only after the end of the file was reached. When opening or any read
// fails, the result is false, `error` comes from the failing call, and what was summed up so far
// is dropped with the local summary.
bool ReadRecord(const std::string& path, RecordReport& report, std::string& error) {
  base::SystemFile file;
  if (!file.Open(path, base::SystemFile::Mode::Read, error)) return false;
  RecordSummary summary;
  std::vector<char> buffer(READ_CHUNK);
  for (;;) {
    const long got = file.Read(buffer.data(), READ_CHUNK, error);
    // Negative means failure and zero the end of the file. This test has to come before the cast
    // below, which would turn a negative count into a huge size.
    if (got < 0) return false;
    if (got == 0) break;
    summary.Feed({buffer.data(), static_cast<std::size_t>(got)});
  }
  report = summary.Finish();
  return true;
}

// An unfinished board has no "ok", "result", "message" or "reason" key at all, so a script must
// test for "ok" before reading it. "station_id" likewise appears only when the record named a
// station.
Json BoardToJson(const RecordBoard& board) {
  Json json = {{"board", board.board}, {"serial", board.serial}, {"device", board.device},
               {"time", board.time},   {"line", board.line},     {"attempts", board.attempts}};
  if (!board.station.empty()) json["station_id"] = board.station;
  if (!board.unfinished) {
    json["ok"] = board.ok;
    json["result"] = board.result;
    json["message"] = board.message;
    json["reason"] = board.reason;
  }
  return json;
}

// The report as one JSON line, written as it is made: a long record's boards are never all
// held as JSON at once.
void WriteJson(const std::string& path, const RecordReport& report, std::ostream& out) {
  // One object is put together from three pieces: the head without its closing brace, the two
  // board arrays written by hand, and the tail without its opening brace. A head {"a":1} and a
  // tail {"b":2} thus become {"a":1,"boards":[...],"unfinished":[...],"b":2}. It depends on
  // JsonLine returning text that starts and ends with the braces, with no newline after them.
  Json head = JsonEvent("record-summary");
  head["file"] = path;
  head["lines"] = report.lines;
  std::string text = JsonLine(head);
  text.pop_back();  // the closing brace: the boards follow
  out << text;
  // Two passes over the same boards, finished ones first, so each board lands in exactly one of
  // the arrays. Both arrays are written even when they are empty.
  for (const bool unfinished : {false, true}) {
    out << (unfinished ? ",\"unfinished\":[" : ",\"boards\":[");
    bool first = true;
    for (std::size_t i = 0; i < report.BoardCount(); ++i) {
      const RecordBoard board = report.Board(i);
      if (board.unfinished != unfinished) continue;
      out << (first ? "" : ",") << JsonLine(BoardToJson(board));
      first = false;
    }
    out << "]";
  }
  Json tail;
  tail["totals"] = {{"boards", report.BoardCount()},
                    {"ok", report.Ok()},
                    {"failed", report.Failed()},
                    {"unfinished", report.Unfinished()},
                    {"attempts", report.Attempts()}};
  // No yield is written as null, which keeps it apart from 0, the yield when boards were recorded
  // and none is ok.
  const auto yield = report.Yield();
  tail["yield"] = yield ? Json(*yield) : Json(nullptr);
  tail["first_time"] = report.firstTime.empty() ? Json(nullptr) : Json(report.firstTime);
  tail["last_time"] = report.lastTime.empty() ? Json(nullptr) : Json(report.lastTime);
  tail["bad_line_count"] = report.badLineCount;
  tail["bad_lines"] = report.badLines;
  tail["torn_last_line"] = report.tornLastLine;
  // Dropping the first character removes the tail's opening brace; its closing brace ends the
  // whole object. The comma is right because the tail always has keys.
  out << "," << JsonLine(tail).substr(1) << "\n" << std::flush;
}

// A table whose columns are padded to the widest cell (the last column is not padded), its
// rows made twice by `row` (once to measure, once to write), so that they are never all held.
using TableRow = std::function<bool(std::size_t index, std::vector<std::string>& cells)>;

// `row` returns false to leave an index out. It must give the same cells in both passes, because a
// cell wider than measured would make the unsigned padding sum in `write` wrap. `cells` is reused
// from row to row, so a callback has to assign it and not just append. Rows should have as many
// cells as the header.
void WriteTable(const std::vector<std::string>& header, std::size_t count, const TableRow& row,
                std::ostream& out) {
  std::vector<std::size_t> widths(header.size(), 0);
  std::vector<std::string> cells;
  const auto measure = [&](const std::vector<std::string>& line) {
    for (std::size_t i = 0; i < line.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], line[i].size());
  };
  const auto write = [&](const std::vector<std::string>& line) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      text += line[i];
      // Two spaces separate the columns: with a widest cell of 6, "ok" is followed by 6 - 2 + 2 =
      // 6 spaces.
      if (i + 1 < line.size()) text += std::string(widths[i] - line[i].size() + 2, ' ');
    }
    out << text << "\n";
  };
  measure(header);
  for (std::size_t i = 0; i < count; ++i) {
    if (row(i, cells)) measure(cells);
  }
  write(header);
  for (std::size_t i = 0; i < count; ++i) {
    if (row(i, cells)) write(cells);
  }
}

std::string Percent(double fraction) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", fraction * 100.0);
  return text;
}

std::string BadLinesText(const RecordReport& report) {
  std::string numbers;
  for (const std::size_t line : report.badLines) {
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(line);
  }
  // The list of numbers may be shorter than the count: 130 bad lines with 100 listed end in " and
  // 30 more".
  if (report.badLineCount > report.badLines.size()) {
    numbers += " and " + std::to_string(report.badLineCount - report.badLines.size()) + " more";
  }
  std::string text = report.badLineCount == 1 ? "1 line is no record line: line "
                                              : std::to_string(report.badLineCount) +
                                                    " lines are no record lines: lines ";
  text += numbers;
  // A torn last line can still hold a complete record, so the note is added only when that line is
  // also the last one listed as bad.
  if (report.tornLastLine && report.badLines.back() == report.lines) {
    text += " (the file ends inside line " + std::to_string(report.lines) +
            ", as a crash or power loss during a write leaves it)";
  }
  return text;
}

void WriteText(const std::string& path, const RecordReport& report, std::ostream& out) {
  out << PrintableText(path) << ": ";
  if (report.BoardCount() == 0) {
    out << "no boards recorded (" << report.lines << (report.lines == 1 ? " line" : " lines")
        << ")\n";
  } else {
    out << report.BoardCount() << (report.BoardCount() == 1 ? " board, " : " boards, ")
        << report.Attempts() << (report.Attempts() == 1 ? " attempt" : " attempts");
    if (!report.firstTime.empty()) out << ", " << report.firstTime << " to " << report.lastTime;
    out << "\n";
  }

  // A STATION column only where the record names stations: older reports stay as they were.
  const bool stations = report.AnyStation();
  // The leading cells of a row, shared by both tables. They must match the leading columns put
  // into `header` below, so STATION is added in both places or in neither; a board without a
  // station then shows "-".
  const auto first = [&](const RecordBoard& board) {
    std::vector<std::string> cells;
    if (stations) cells.push_back(PrintableText(board.station.empty() ? "-" : board.station));
    cells.push_back(PrintableText(board.board));
    return cells;
  };
  std::vector<std::string> header;
  if (stations) header.push_back("STATION");
  header.push_back("BOARD");
  // Without this test a record of only unfinished boards would print a heading with no rows under
  // it.
  if (report.Ok() + report.Failed() > 0) {
    std::vector<std::string> finished = header;
    finished.insert(finished.end(), {"RESULT", "DEVICE", "TIME", "WHY"});
    WriteTable(
        finished, report.BoardCount(),
        [&](std::size_t i, std::vector<std::string>& cells) {
          const RecordBoard board = report.Board(i);
          if (board.unfinished) return false;
          std::string why = board.message;
          // Only a failed board shows its reason: message "erase failed" and reason "timeout" give
          // "erase failed: timeout", and an empty message leaves the reason alone without the
          // colon.
          if (!board.ok && !board.reason.empty()) why += (why.empty() ? "" : ": ") + board.reason;
          cells = first(board);
          cells.insert(
              cells.end(),
              {PrintableText(board.result.empty() ? (board.ok ? "ok" : "failed") : board.result),
               PrintableText(board.device), PrintableText(board.time), PrintableText(why)});
          return true;
        },
        out);
  }
  if (report.Unfinished() > 0) {
    out << "Unfinished: started, and no result came (the run was cut off: power lost, the "
           "process killed); flash these boards again:\n";
    std::vector<std::string> unfinished = header;
    unfinished.insert(unfinished.end(), {"DEVICE", "STARTED", "LINE"});
    WriteTable(
        unfinished, report.BoardCount(),
        [&](std::size_t i, std::vector<std::string>& cells) {
          const RecordBoard board = report.Board(i);
          if (!board.unfinished) return false;
          cells = first(board);
          cells.insert(cells.end(), {PrintableText(board.device), PrintableText(board.time),
                                     std::to_string(board.line)});
          return true;
        },
        out);
  }
  if (report.BoardCount() > 0) {
    // Yield() may hold no value, so it is dereferenced only under this test for boards. Unfinished
    // boards are part of the total: 8 ok, 1 failed and 1 unfinished print as 8 of 10 boards.
    out << report.Ok() << " ok, " << report.Failed() << " failed, " << report.Unfinished()
        << " unfinished; yield " << Percent(*report.Yield()) << " (" << report.Ok() << " of "
        << report.BoardCount() << (report.BoardCount() == 1 ? " board)" : " boards)") << "\n";
  }
  if (report.badLineCount > 0) out << BadLinesText(report) << "\n";
}

// The file is read to its end before anything is printed, so a read error gives only the error
// message and never half a report.
int RunRecord(const RecordOptions& options, Console& console) {
  Output output(console, "record", options.json, false);
  RecordReport report;
  std::string error;
  if (!ReadRecord(options.file, report, error)) {
    return output.Error(EXIT_FAILED, "cannot read the record",
                        PrintableText(options.file) + ": " + error);
  }
  if (options.json) {
    WriteJson(options.file, report, console.out);
  } else {
    WriteText(options.file, report, console.out);
  }
  return EXIT_OK;  // a report, also of failed boards
}

}  // namespace

// The options live in a shared pointer because CLI11 keeps references to the two fields and writes
// them during parsing, after this function has returned. The returned callable holds a copy of the
// pointer, which keeps them alive until the command runs.
CommandRun AddRecordCommand(CLI::App& command) {
  auto options = std::make_shared<RecordOptions>();
  command.description(
      "Summarise a production record (flash --record FILE): each board's last result, boards "
      "left unfinished, totals and yield; exit 0 when the file was read, 1 when it cannot be");
  command.add_option("FILE", options->file, "The record file")->required();
  command.add_flag("--json", options->json, "One JSON object instead of text");
  return [options](Console& console) { return RunRecord(*options, console); };
}

}  // namespace velora::cli
