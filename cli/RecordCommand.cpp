// velora record: what a production record (flash --record FILE) says, board by board.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/DeviceText.h"
#include "cli/JsonEvents.h"
#include "cli/Output.h"
#include "cli/SystemFile.h"
#include "cli/record/RecordSummary.h"

namespace velora::cli {
namespace {

// The parser fills this in after AddRecordCommand has returned, and RunRecord reads it later.
struct RecordOptions {
  std::string file;
  bool json = false;
};

constexpr unsigned READ_CHUNK = 64 * 1024;

// The report is assigned only once the whole file has been read; on failure it is left as the
// caller passed it and `error` holds the reason.
bool ReadRecord(const std::string& path, RecordReport& report, std::string& error) {
  SystemFile file;
  if (!file.Open(path, SystemFile::Mode::Read, error)) return false;
  RecordSummary summary;
  std::vector<char> buffer(READ_CHUNK);
  for (;;) {
    const long got = file.Read(buffer.data(), READ_CHUNK, error);
    if (got < 0) return false;
    if (got == 0) break;
    // A chunk can end in the middle of a line, so one summary object takes all the chunks in
    // order, and Finish is called only after the end of the file.
    summary.Feed({buffer.data(), static_cast<std::size_t>(got)});
  }
  report = summary.Finish();
  return true;
}

Json BoardToJson(const RecordBoard& board) {
  Json json = {{"board", board.board}, {"serial", board.serial}, {"device", board.device},
               {"time", board.time},   {"line", board.line},     {"attempts", board.attempts}};
  // A board without a result has these four keys left out altogether, so a script must not expect
  // "ok" in the entries of "unfinished".
  if (!board.unfinished) {
    json["ok"] = board.ok;
    json["result"] = board.result;
    json["message"] = board.message;
    json["reason"] = board.reason;
  }
  return json;
}

// Boards are split into two arrays, each keeping the order of the report, while the totals count
// both.
Json ReportToJson(const std::string& path, const RecordReport& report) {
  Json json = JsonEvent("record-summary");
  json["file"] = path;
  json["lines"] = report.lines;
  Json finished = Json::array();
  Json unfinished = Json::array();
  for (const RecordBoard& board : report.boards) {
    (board.unfinished ? unfinished : finished).push_back(BoardToJson(board));
  }
  json["boards"] = finished;
  json["unfinished"] = unfinished;
  json["totals"] = {{"boards", report.boards.size()},
                    {"ok", report.Ok()},
                    {"failed", report.Failed()},
                    {"unfinished", report.Unfinished()},
                    {"attempts", report.Attempts()}};
  // A yield that does not exist becomes null, so that it cannot be mistaken for a yield of 0.
  const auto yield = report.Yield();
  json["yield"] = yield ? Json(*yield) : Json(nullptr);
  // An empty time means that none is known and is written as null, not as an empty string.
  json["first_time"] = report.firstTime.empty() ? Json(nullptr) : Json(report.firstTime);
  json["last_time"] = report.lastTime.empty() ? Json(nullptr) : Json(report.lastTime);
  // The count can be larger than the array that follows it, because the report may list only some
  // of the bad lines; BadLinesText relies on the same difference.
  json["bad_line_count"] = report.badLineCount;
  json["bad_lines"] = report.badLines;
  json["torn_last_line"] = report.tornLastLine;
  return json;
}

// Rows whose columns are padded to the widest cell; the last column is not padded.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length: the list of widths only grows, and a new column starts at 0.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column's width plus a gap of two: a cell of 5 in a column 8 wide is followed
      // by 5 spaces. Leaving out the last column avoids trailing blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    text += line + "\n";
  }
  return text;
}

// Takes a fraction, not a percentage: 29 of 30 boards, about 0.9667, prints as "96.7 %".
std::string Percent(double fraction) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", fraction * 100.0);
  return text;
}

// Meant for a report with at least one bad line; WriteText tests for that before calling.
std::string BadLinesText(const RecordReport& report) {
  std::string numbers;
  for (const std::size_t line : report.badLines) {
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(line);
  }
  // With 25 bad lines of which 20 are listed, the numbers end in " and 5 more".
  if (report.badLineCount > report.badLines.size()) {
    numbers += " and " + std::to_string(report.badLineCount - report.badLines.size()) + " more";
  }
  std::string text = report.badLineCount == 1 ? "1 line is no record line: line "
                                              : std::to_string(report.badLineCount) +
                                                    " lines are no record lines: lines ";
  text += numbers;
  // The explanation is added only when the last number listed is the file's last line, since it
  // explains that number.
  if (report.tornLastLine && report.badLines.back() == report.lines) {
    text += " (the file ends inside line " + std::to_string(report.lines) +
            ", as a crash or power loss during a write leaves it)";
  }
  return text;
}

// Prints a headline, then up to two tables, the totals and the bad lines. A part with nothing to
// show is left out, but the headline is always there.
void WriteText(const std::string& path, const RecordReport& report, std::ostream& out) {
  out << PrintableText(path) << ": ";
  if (report.boards.empty()) {
    out << "no boards recorded (" << report.lines << (report.lines == 1 ? " line" : " lines")
        << ")\n";
  } else {
    out << report.boards.size() << (report.boards.size() == 1 ? " board, " : " boards, ")
        << report.Attempts() << (report.Attempts() == 1 ? " attempt" : " attempts");
    if (!report.firstTime.empty()) out << ", " << report.firstTime << " to " << report.lastTime;
    out << "\n";
  }

  // Both tables start with their heading row, which is why a size above 1, not above 0, means that
  // there are boards to print.
  std::vector<std::vector<std::string>> finished = {{"BOARD", "RESULT", "DEVICE", "TIME", "WHY"}};
  std::vector<std::vector<std::string>> unfinished = {{"BOARD", "DEVICE", "STARTED", "LINE"}};
  for (const RecordBoard& board : report.boards) {
    if (board.unfinished) {
      unfinished.push_back({PrintableText(board.board), PrintableText(board.device),
                            PrintableText(board.time), std::to_string(board.line)});
      continue;
    }
    std::string why = board.message;
    // A failed board with message "write failed" and reason "timeout" shows "write failed:
    // timeout"; without a message the reason stands alone. For a board that is ok the reason is
    // not shown.
    if (!board.ok && !board.reason.empty()) why += (why.empty() ? "" : ": ") + board.reason;
    // When the record gives no result text, the ok flag supplies the word, so the RESULT column is
    // not blank.
    finished.push_back(
        {PrintableText(board.board),
         PrintableText(board.result.empty() ? (board.ok ? "ok" : "failed") : board.result),
         PrintableText(board.device), PrintableText(board.time), PrintableText(why)});
  }
  if (finished.size() > 1) out << Table(finished);
  if (unfinished.size() > 1) {
    out << "Unfinished: started, and no result came (the run was cut off: power lost, the "
           "process killed); flash these boards again:\n"
        << Table(unfinished);
  }
  // The yield is dereferenced here, which relies on it having a value whenever the report holds a
  // board. Unfinished boards are part of the printed "of" number.
  if (!report.boards.empty()) {
    out << report.Ok() << " ok, " << report.Failed() << " failed, " << report.Unfinished()
        << " unfinished; yield " << Percent(*report.Yield()) << " (" << report.Ok() << " of "
        << report.boards.size() << (report.boards.size() == 1 ? " board)" : " boards)") << "\n";
  }
  if (report.badLineCount > 0) out << BadLinesText(report) << "\n";
}

int RunRecord(const RecordOptions& options, Console& console) {
  Output output(console, "record", options.json, false);
  RecordReport report;
  std::string error;
  // An unreadable file ends the command here, before any part of a report is printed.
  if (!ReadRecord(options.file, report, error)) {
    return output.Error(EXIT_FAILED, "cannot read the record",
                        PrintableText(options.file) + ": " + error);
  }
  // JSON leaves through Output as a single object, while the text report is written straight to
  // the console's stream.
  if (options.json) {
    output.Outcome(ReportToJson(options.file, report), "");
  } else {
    WriteText(options.file, report, console.out);
  }
  return EXIT_OK;  // a report, also of failed boards
}

}  // namespace

CommandRun AddRecordCommand(CLI::App& command) {
  // Shared ownership is needed because the parser stores into these fields, and the returned
  // function reads them, after this function has ended.
  auto options = std::make_shared<RecordOptions>();
  command.description(
      "Summarise a production record (flash --record FILE): each board's last result, boards "
      "left unfinished, totals and yield; exit 0 when the file was read, 1 when it cannot be");
  command.add_option("FILE", options->file, "The record file")->required();
  command.add_flag("--json", options->json, "One JSON object instead of text");
  return [options](Console& console) { return RunRecord(*options, console); };
}

}  // namespace velora::cli
