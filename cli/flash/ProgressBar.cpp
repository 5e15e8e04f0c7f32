#include "cli/flash/ProgressBar.h"

#include <algorithm>
#include <cstdio>

#include "cli/common/JsonEvents.h"
#include "station/Json.h"

namespace velora::cli {
namespace {

constexpr const char* CLEAR_LINE = "\x1b[2K";

// How a plain progress line names its device: by its path, unless that is long (a "sim:"
// path with all its settings), then by its serial, or else by the path's end.
std::string ShortName(const ProgressBoard::Row& row) {
  constexpr std::size_t LONGEST = 40;
  if (row.device.size() <= LONGEST) return row.device;
  if (!row.serial.empty()) return row.serial;
  return "..." + row.device.substr(row.device.size() - (LONGEST - 3));
}

// The 10 % step a value falls in; 100 % and more is step 10.
int Tenth(std::int32_t percent) {
  return static_cast<int>(std::clamp<std::int32_t>(percent, 0, 100) / 10);
}

}  // namespace

std::string RenderProgressBar(std::int32_t percent, int width) {
  const std::int64_t clamped = std::clamp<std::int64_t>(percent, 0, 100);
  const int filled = static_cast<int>(clamped * width / 100);
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  char number[24];
  std::snprintf(number, sizeof number, "] %3d%%", static_cast<int>(percent));
  return bar + number;
}

ProgressBoard::ProgressBoard(ProgressStyle style, std::vector<Row> rows, int columns)
    : m_style(style), m_columns(columns) {
  for (Row& row : rows) {
    State state;
    state.row = std::move(row);
    m_states.push_back(std::move(state));
  }
}

std::size_t ProgressBoard::AddRow(Row row) {
  State state;
  state.row = std::move(row);
  m_states.push_back(std::move(state));
  return m_states.size() - 1;
}

void ProgressBoard::Restart(std::size_t index, std::string serial) {
  if (index >= m_states.size()) return;
  State& state = m_states[index];
  state.row.serial = std::move(serial);
  state.percent = -1;
  state.lastTenth = -1;
  state.result.clear();
}

std::string ProgressBoard::Update(std::size_t index, std::int32_t percent) {
  if (index >= m_states.size() || m_closed) return {};
  State& state = m_states[index];
  if (state.percent == percent && (m_drawn || m_style != ProgressStyle::Live)) return {};
  state.percent = percent;
  switch (m_style) {
    case ProgressStyle::Hidden: return {};
    case ProgressStyle::Live: return DrawLive();
    case ProgressStyle::Plain:
    case ProgressStyle::JsonLines: {
      const int tenth = Tenth(percent);
      if (tenth <= state.lastTenth) return {};
      state.lastTenth = tenth;
      if (m_style == ProgressStyle::Plain)
        return ShortName(state.row) + ": " + std::to_string(percent) + "%\n";
      Json event = JsonEvent("progress");
      event["device"] = state.row.device;
      event["percent"] = percent;
      return JsonLine(event) + "\n";
    }
  }
  return {};
}

std::string ProgressBoard::Finish(std::size_t index, const std::string& result) {
  if (index >= m_states.size() || m_closed || m_style != ProgressStyle::Live) return {};
  m_states[index].result = result;
  return DrawLive();
}

std::string ProgressBoard::Close() {
  if (m_closed) return {};
  m_closed = true;
  return m_style == ProgressStyle::Live && m_drawn ? "\n" : "";
}

std::string ProgressBoard::LiveLine(const State& state) const {
  std::string name = state.row.device;
  if (!state.row.serial.empty()) name += " " + state.row.serial;
  std::string status = " " + RenderProgressBar(std::max<std::int32_t>(state.percent, 0),
                                               m_states.size() > 1 ? 30 : 40);
  if (!state.result.empty()) status += " " + state.result;
  if (m_columns > 0) {
    // One column stays free: a line that fills the last one wraps on some terminals.
    const std::size_t room = static_cast<std::size_t>(m_columns - 1);
    if (name.size() + status.size() > room) {
      const std::size_t keep = room > status.size() + 4 ? room - status.size() - 3 : 1;
      // The end of a path tells devices apart better than its start.
      if (name.size() > keep) name = "..." + name.substr(name.size() - keep);
    }
    std::string line = name + status;
    if (line.size() > room) line.resize(room);
    return line;
  }
  return name + status;
}

std::string ProgressBoard::DrawLive() {
  // The cursor rests at the end of the last row; rows above it are reached by moving up.
  std::string text;
  if (m_drawn && m_states.size() > 1) text += "\x1b[" + std::to_string(m_states.size() - 1) + "A";
  for (std::size_t i = 0; i < m_states.size(); ++i) {
    text += "\r";
    text += CLEAR_LINE;
    text += LiveLine(m_states[i]);
    if (i + 1 < m_states.size()) text += "\n";
  }
  m_drawn = true;
  return text;
}

}  // namespace velora::cli
