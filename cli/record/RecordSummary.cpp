/*
 * Builds a per-board report from the bytes of a record file in one pass. Feed cuts the bytes into
 * lines, Line checks each one and sorts it into starts and results, and Board finds or creates the
 * entry it belongs to. Starts wait in m_open under their device until a result closes them, or
 * until a new start or the end of the file turns them into cut-off runs. Feed must be called in
 * file order and Finish once at the end, because line numbers decide which outcome of a board is
 * the latest.
 */
#include "cli/record/RecordSummary.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace velora::cli {
namespace {

using Json = nlohmann::json;

// A string field, or empty when it is missing or of another type.
std::string Text(const Json& line, const char* key) {
  const auto it = line.find(key);
  return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Ok, Failed and Unfinished split the boards without overlap, so the three add up to
// boards.size(); an unfinished board is not counted as failed.
std::size_t RecordReport::Ok() const {
  return static_cast<std::size_t>(std::count_if(
      boards.begin(), boards.end(), [](const RecordBoard& b) { return !b.unfinished && b.ok; }));
}

std::size_t RecordReport::Failed() const {
  return static_cast<std::size_t>(std::count_if(
      boards.begin(), boards.end(), [](const RecordBoard& b) { return !b.unfinished && !b.ok; }));
}

std::size_t RecordReport::Unfinished() const {
  return static_cast<std::size_t>(std::count_if(boards.begin(), boards.end(),
                                                [](const RecordBoard& b) { return b.unfinished; }));
}

std::size_t RecordReport::Attempts() const {
  std::size_t attempts = 0;
  for (const RecordBoard& board : boards) attempts += board.attempts;
  return attempts;
}

std::optional<double> RecordReport::Yield() const {
  if (boards.empty()) return std::nullopt;
  return static_cast<double>(Ok()) / static_cast<double>(boards.size());
}

// A line may arrive in several calls: "ab" and then "c\nd" hands "abc" to Line and keeps "d" in
// m_partial for the next call.
void RecordSummary::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!m_skipping) {
      // Checked before appending, so m_partial never grows past LONGEST_LINE; a line of exactly
      // that length is still read. Once over it, the rest is ignored up to the next newline.
      if (m_partial.size() + piece.size() > LONGEST_LINE) {
        m_skipping = true;
        m_partial.clear();
        m_partial.shrink_to_fit();
      } else {
        m_partial.append(piece);
      }
    }
    if (end == std::string_view::npos) return;
    if (m_skipping) {
      // A skipped line never reaches Line, so it is counted here, before Bad records the current
      // count as its number.
      ++m_report.lines;
      Bad();
    } else {
      Line(m_partial);
    }
    m_partial.clear();
    m_skipping = false;
    bytes.remove_prefix(end + 1);
  }
}

// The added newline sends an unended last line down the normal path, and it counts as torn even if
// it parses. The report is moved out, so this object is finished afterwards.
RecordReport RecordSummary::Finish() {
  if (m_skipping || !m_partial.empty()) {
    m_report.tornLastLine = true;
    Feed("\n");
  }
  // In file order, which is the order the boards are reported in.
  std::vector<std::pair<std::string, OpenRun>> open(m_open.begin(), m_open.end());
  std::sort(open.begin(), open.end(),
            [](const auto& a, const auto& b) { return a.second.line < b.second.line; });
  for (const auto& [device, run] : open) CutOff(device, run);
  m_open.clear();
  return std::move(m_report);
}

void RecordSummary::Bad() {
  ++m_report.badLineCount;
  if (m_report.badLines.size() < BAD_LINES_KEPT) m_report.badLines.push_back(m_report.lines);
}

void RecordSummary::Line(std::string_view text) {
  const std::size_t number = ++m_report.lines;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);  // a file edited on Windows
  const Json line = Json::parse(text, nullptr, false);
  // A failed parse gives a value that is no object, and that test must stay first because value()
  // throws on anything else. A missing schema reads as null and so is refused too.
  if (!line.is_object() || line.value("schema", Json()) != 1 || !line.contains("event") ||
      !line["event"].is_string()) {
    Bad();
    return;
  }
  const std::string event = line["event"].get<std::string>();
  if (event != "started" && event != "result") return;  // a kind this summary does not count
  if (!line.contains("device") || !line["device"].is_string()) {
    Bad();
    return;
  }
  const std::string device = line["device"].get<std::string>();
  if (event == "started") {
    SeeTime(Text(line, "time"));
    Started(device, {Text(line, "serial"), Text(line, "time"), number});
    return;
  }
  // Checked before the open run is touched: a result line without a usable "ok" is only a bad
  // line, and the device's start stays open.
  if (!line.contains("ok") || !line["ok"].is_boolean()) {
    Bad();
    return;
  }
  SeeTime(Text(line, "time"));
  std::string serial = Text(line, "serial");
  // Closing the run here keeps it from being counted again as cut off. A result without a serial
  // takes the one from its start, so both lines name the same board.
  if (const auto open = m_open.find(device); open != m_open.end()) {
    if (serial.empty()) serial = open->second.serial;
    m_open.erase(open);
  }
  RecordBoard& board = Board(serial, device);
  ++board.attempts;
  board.serial = serial;
  board.device = device;
  board.time = Text(line, "time");
  board.line = number;
  board.unfinished = false;
  board.ok = line["ok"].get<bool>();
  board.result = Text(line, "result");
  board.message = Text(line, "message");
  board.reason = Text(line, "reason");
}

void RecordSummary::Started(const std::string& device, OpenRun run) {
  // The device starts again, so its run before never ended.
  if (const auto open = m_open.find(device); open != m_open.end()) CutOff(device, open->second);
  m_open[device] = std::move(run);
}

void RecordSummary::CutOff(const std::string& device, const OpenRun& run) {
  RecordBoard& board = Board(run.serial, device);
  ++board.attempts;
  // The board may have been flashed again elsewhere since (a later line): that outcome stays.
  if (board.attempts > 1 && board.line > run.line) return;
  board.serial = run.serial;
  board.device = device;
  board.time = run.time;
  board.line = run.line;
  board.unfinished = true;
  board.ok = false;
  board.result.clear();
  board.message.clear();
  board.reason.clear();
}

// The map holds positions in m_report.boards, which stay right because boards are only appended.
// The returned reference is good only until the next call, since adding a board may move the
// vector's storage.
RecordBoard& RecordSummary::Board(const std::string& serial, const std::string& device) {
  const std::string& name = serial.empty() ? device : serial;
  const auto [it, added] = m_boardIndex.emplace(name, m_report.boards.size());
  if (added) {
    RecordBoard board;
    board.board = name;
    m_report.boards.push_back(std::move(board));
  }
  return m_report.boards[it->second];
}

void RecordSummary::SeeTime(const std::string& time) {
  // The record's times are UTC in one fixed form, so their text orders them.
  if (time.empty()) return;
  if (m_report.firstTime.empty() || time < m_report.firstTime) m_report.firstTime = time;
  if (m_report.lastTime.empty() || time > m_report.lastTime) m_report.lastTime = time;
}

}  // namespace velora::cli
