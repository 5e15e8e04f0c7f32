/*
 * Folds a production record into one entry per board while its bytes stream in. Feed cuts the
 * bytes into lines, Line parses each one and parks a start as an open run, and Result closes the
 * matching open run and overwrites the board's entry. Finish turns the starts still open into
 * cut-off runs and moves the report out, so it must be the last call on a summary. Entries hold
 * indexes into the report's text table, which are turned back into texts when a board is asked
 * for.
 */
#include "station/RecordSummary.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace velora::station {

// The table's present size is offered as the index, and emplace uses it only for a text not seen
// before: adding "ok", "", "ok" to an empty table gives 0, 1, 0.
std::uint32_t TextTable::Add(const std::string& text) {
  const auto [it, added] = m_index.emplace(text, static_cast<std::uint32_t>(m_texts.size()));
  if (added) m_texts.push_back(text);
  return it->second;
}

RecordBoard RecordReport::Board(std::size_t index) const {
  const Entry& entry = m_boards.at(index);
  RecordBoard board;
  board.board = m_texts.At(entry.board);
  board.station = m_texts.At(entry.station);
  board.serial = m_texts.At(entry.serial);
  board.device = m_texts.At(entry.device);
  board.time = entry.time;
  board.line = entry.line;
  board.attempts = entry.attempts;
  board.unfinished = entry.unfinished;
  board.ok = entry.ok;
  board.result = m_texts.At(entry.result);
  board.message = m_texts.At(entry.message);
  board.reason = m_texts.At(entry.reason);
  return board;
}

bool RecordReport::AnyStation() const {
  return std::any_of(m_boards.begin(), m_boards.end(),
                     [this](const Entry& b) { return !m_texts.At(b.station).empty(); });
}

// A board counts in exactly one of Ok, Failed and Unfinished, so the three add up to BoardCount.
std::size_t RecordReport::Ok() const {
  return static_cast<std::size_t>(std::count_if(
      m_boards.begin(), m_boards.end(), [](const Entry& b) { return !b.unfinished && b.ok; }));
}

std::size_t RecordReport::Failed() const {
  return static_cast<std::size_t>(std::count_if(
      m_boards.begin(), m_boards.end(), [](const Entry& b) { return !b.unfinished && !b.ok; }));
}

std::size_t RecordReport::Unfinished() const {
  return static_cast<std::size_t>(
      std::count_if(m_boards.begin(), m_boards.end(), [](const Entry& b) { return b.unfinished; }));
}

std::size_t RecordReport::Attempts() const {
  std::size_t attempts = 0;
  for (const Entry& board : m_boards) attempts += board.attempts;
  return attempts;
}

// Cut-off boards count in the divisor: 8 ok, 1 failed and 1 unfinished give 0.8. The check for no
// boards also avoids 0/0.
std::optional<double> RecordReport::Yield() const {
  if (m_boards.empty()) return std::nullopt;
  return static_cast<double>(Ok()) / static_cast<double>(m_boards.size());
}

// Each part is mixed into the scaled hash of those before it, so their order matters. A collision
// only costs time, as operator== decides.
std::size_t RecordSummary::BoardKeyHash::operator()(const BoardKey& key) const {
  std::size_t hash = key.byName ? 1 : 0;
  for (const std::uint32_t part : {key.station, key.device, key.serial})
    hash = hash * 1000003u ^ part;
  return hash;
}

// Chunks may end anywhere, as m_partial carries an unfinished line to the next call: "ab" and then
// "c\nd" reads the line "abc" and keeps "d".
void RecordSummary::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!m_skipping) {
      // A line of exactly 1048576 bytes still passes. One byte more drops what was held, and the
      // rest is passed over up to the newline.
      if (m_partial.size() + piece.size() > LONGEST_LINE) {
        m_skipping = true;
        m_partial.clear();
        m_partial.shrink_to_fit();
      } else {
        m_partial.append(piece);
      }
    }
    if (end == std::string_view::npos) return;
    // Line() is not called for an over-long line, so the line is counted here before Bad() notes
    // its number.
    if (m_skipping) {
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

RecordReport RecordSummary::Finish() {
  // The newline supplied here sends the leftover through the same path as other lines. A file that
  // ends with a newline leaves nothing behind and is not torn.
  if (m_skipping || !m_partial.empty()) {
    m_report.tornLastLine = true;
    Feed("\n");
  }
  // In file order, which is the order the boards are reported in.
  std::vector<std::pair<OpenRun, bool>> open;
  for (auto& [id, run] : m_openById) open.emplace_back(std::move(run), false);
  for (auto& [device, run] : m_openByDevice) open.emplace_back(std::move(run), true);
  std::sort(open.begin(), open.end(),
            [](const auto& a, const auto& b) { return a.first.line < b.first.line; });
  for (const auto& [run, byName] : open) CutOff(run, byName);
  m_openById.clear();
  m_openByDevice.clear();
  return std::move(m_report);
}

void RecordSummary::Bad() {
  ++m_report.badLineCount;
  if (m_report.badLines.size() < BAD_LINES_KEPT) m_report.badLines.push_back(m_report.lines);
}

void RecordSummary::Line(std::string_view text) {
  const std::size_t number = ++m_report.lines;
  RecordLine line;
  const LineRead read = ReadRecordLine(text, line);
  if (read == LineRead::Bad) {
    Bad();
    return;
  }
  if (read == LineRead::Other) return;  // a kind this summary does not count
  SeeTime(line.time);
  if (read == LineRead::Result) {
    Result(line, number);
    return;
  }
  TextTable& texts = m_report.m_texts;
  OpenRun run{texts.Add(line.tags.stationId), texts.Add(line.device.path),
              texts.Add(line.device.serial), line.time, number};
  if (!line.runId.empty()) {
    m_openById[line.runId] = std::move(run);
    return;
  }
  // Without ids: the device starts again, so its run before never ended.
  if (const auto open = m_openByDevice.find(line.device.path); open != m_openByDevice.end())
    CutOff(open->second, true);
  m_openByDevice[line.device.path] = std::move(run);
}

void RecordSummary::Result(const RecordLine& line, std::size_t number) {
  TextTable& texts = m_report.m_texts;
  std::uint32_t serial = texts.Add(line.device.serial);
  auto& open = line.runId.empty() ? m_openByDevice : m_openById;
  if (const auto found = open.find(line.runId.empty() ? line.device.path : line.runId);
      found != open.end()) {
    // A result without a serial takes the one its start named, so both lead to the same board key.
    if (line.device.serial.empty()) serial = found->second.serial;
    open.erase(found);
  }
  const std::uint32_t station = texts.Add(line.tags.stationId);
  const std::uint32_t device = texts.Add(line.device.path);
  // This reference points into m_boards and holds only until a Board() call adds an entry; the
  // texts added below go into another vector.
  RecordReport::Entry& board = Board(KeyOf(station, device, serial, line.runId.empty()));
  ++board.attempts;
  board.station = station;
  board.serial = serial;
  board.device = device;
  board.time = line.time;
  board.line = number;
  board.unfinished = false;
  board.ok = line.ok;
  board.result = texts.Add(line.result);
  board.message = texts.Add(line.message);
  board.reason = texts.Add(line.reason);
}

void RecordSummary::CutOff(const OpenRun& run, bool byName) {
  RecordReport::Entry& board = Board(KeyOf(run.station, run.device, run.serial, byName));
  ++board.attempts;
  // The board may have been flashed again since (a later line): that outcome stays.
  if (board.attempts > 1 && board.line > run.line) return;
  const std::uint32_t none = m_report.m_texts.Add({});
  board.station = run.station;
  board.serial = run.serial;
  board.device = run.device;
  board.time = run.time;
  board.line = run.line;
  board.unfinished = true;
  board.ok = false;
  board.result = board.message = board.reason = none;
}

RecordSummary::BoardKey RecordSummary::KeyOf(std::uint32_t station, std::uint32_t device,
                                             std::uint32_t serial, bool byName) {
  // Lines of older versions name a board by its serial, or by its path without one.
  if (byName) {
    // The one name goes into the serial's slot, where Board() reads it, and station and device
    // stay 0. The flag keeps such a key apart from the keys of lines with ids.
    const bool noSerial = m_report.m_texts.At(serial).empty();
    return {0, 0, noSerial ? device : serial, true};
  }
  return {station, device, serial, false};
}

RecordReport::Entry& RecordSummary::Board(const BoardKey& key) {
  const auto [it, added] = m_boardIndex.emplace(key, m_report.m_boards.size());
  if (added) {
    TextTable& texts = m_report.m_texts;
    RecordReport::Entry entry;
    const std::uint32_t none = texts.Add({});
    entry.board = texts.At(key.serial).empty() ? key.device : key.serial;
    if (key.byName) entry.board = key.serial;
    entry.station = entry.serial = entry.device = none;
    entry.result = entry.message = entry.reason = none;
    m_report.m_boards.push_back(std::move(entry));
  }
  return m_report.m_boards[it->second];
}

void RecordSummary::SeeTime(const std::string& time) {
  // The record's times are UTC in one fixed form, so their text orders them.
  if (time.empty()) return;
  if (m_report.firstTime.empty() || time < m_report.firstTime) m_report.firstTime = time;
  if (m_report.lastTime.empty() || time > m_report.lastTime) m_report.lastTime = time;
}

}  // namespace velora::station
