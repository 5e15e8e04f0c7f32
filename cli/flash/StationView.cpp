/*
 * Builds the text of the station's terminal view but prints nothing: the caller writes each
 * returned string to the terminal. Draw formats one line per socket and a totals line, cuts them
 * to the terminal's width and prefixes the escape codes that overwrite the previous view.
 * m_drawnLines links the calls: it tells how far up the last view began, so each returned string
 * must be written, in order, with no other output in between unless Clear or Close came first.
 */
#include "cli/flash/StationView.h"

#include <algorithm>
#include <cstdio>

#include "cli/flash/ProgressBar.h"

namespace velora::cli {
namespace {

constexpr const char* CLEAR_LINE = "\x1b[2K";
constexpr const char* GREEN = "\x1b[32m";
constexpr const char* RED = "\x1b[31m";
constexpr const char* PLAIN = "\x1b[0m";
constexpr std::size_t PATH_WIDTH = 16;
constexpr std::size_t SERIAL_WIDTH = 12;

// Text longer than the width is kept whole, so a long path shifts the columns after it but is not
// cut here.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The unit changes at 1 MiB/s: 1572864 bytes per second give "1.5 MiB/s", 524288 give "512 KiB/s".
std::string RateText(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1024.0 * 1024.0) {
    std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
  } else {
    std::snprintf(text, sizeof text, "%.0f KiB/s", bytesPerSecond / 1024.0);
  }
  return text;
}

// "erasing", "writing 2/3": the section is named when there are several.
std::string PhaseText(const RunPhase& phase) {
  std::string text;
  switch (phase.step) {
    case RunPhase::Step::Preparing: return "flashing";
    case RunPhase::Step::Erasing: text = "erasing"; break;
    case RunPhase::Step::Writing: text = "writing"; break;
  }
  // Sections count from 0 inside and from 1 on screen: section 1 of 3 reads "2/3".
  if (phase.sections > 1)
    text += " " + std::to_string(phase.section + 1) + "/" + std::to_string(phase.sections);
  return text;
}

}  // namespace

// Fractions are dropped and negative times show as 0:00. 3723 seconds give 1:02:03, 67 give 1:07.
std::string ClockText(double seconds) {
  const long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string StationView::RowText(const SocketRow& row) const {
  std::string line = Padded(row.path, PATH_WIDTH) + " " +
                     Padded(row.serial.empty() ? "-" : row.serial, SERIAL_WIDTH) + " ";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", row.seconds);
  switch (row.state) {
    case SocketRow::State::Waiting: return line + "waiting";
    case SocketRow::State::Starting: return line + "starting";
    case SocketRow::State::Flashing: {
      line += RenderProgressBar(row.percent, 20) + " " + PhaseText(row.phase);
      // Both values are divisors below, so rate and time left wait until there is some progress
      // and some time.
      if (row.percent > 0 && row.seconds > 0) {
        // Example: 25 % of a 10 MiB package after 5 s is 2.5 MiB, shown as "512 KiB/s". The time
        // left is 5 * 75 / 25 = 15 s, and adding 0.5 makes ClockText round to the nearest second.
        const double done = static_cast<double>(m_packageBytes) * row.percent / 100.0;
        line += " " + RateText(done / row.seconds);
        const double left = row.seconds * (100 - row.percent) / row.percent;
        line += ", " + ClockText(left + 0.5) + " left";
      }
      return line;
    }
    case SocketRow::State::Ok: return line + "ok (" + seconds + ")";
    case SocketRow::State::Failed: return line + "failed: " + row.text;
  }
  return line;
}

// Example: 19 ok and 1 failed in 1800 s give a yield of 95.0 % and 20 * 3600 / 1800 = 40 boards/h.
// With no boards or no time the figures are 0 instead of a division by zero.
std::string StationView::TotalsText(const StationTotals& totals) {
  const std::size_t boards = totals.ok + totals.failed;
  char text[160];
  const double yield = boards > 0 ? 100.0 * static_cast<double>(totals.ok) / boards : 0.0;
  const double perHour =
      totals.seconds > 0 ? static_cast<double>(boards) * 3600.0 / totals.seconds : 0.0;
  std::snprintf(text, sizeof text, "ok %zu  failed %zu  yield %.1f %%  %.0f boards/h  %s",
                totals.ok, totals.failed, yield, perHour, ClockText(totals.seconds).c_str());
  return text;
}

// At 80 columns a line keeps at most 79 bytes; a width of 0 or 1 leaves it uncut.
std::string StationView::Fit(std::string line) const {
  // One column stays free: a line that fills the last one wraps on some terminals.
  if (m_columns > 1 && line.size() > static_cast<std::size_t>(m_columns - 1))
    line.resize(static_cast<std::size_t>(m_columns - 1));
  return line;
}

std::string StationView::Draw(const std::vector<SocketRow>& rows, const StationTotals& totals) {
  std::string text;
  // The cursor rests at the end of the last line drawn; the first is reached by moving up.
  if (m_drawnLines > 1) text += "\x1b[" + std::to_string(m_drawnLines - 1) + "A";
  std::vector<std::string> lines;
  for (const SocketRow& row : rows) {
    // Cut before colouring: the escape codes take no columns, and cutting them could lose the
    // reset and colour what follows.
    std::string line = Fit(RowText(row));
    if (m_colour && row.state == SocketRow::State::Ok) line = GREEN + line + PLAIN;
    if (m_colour && row.state == SocketRow::State::Failed) line = RED + line + PLAIN;
    lines.push_back(std::move(line));
  }
  lines.push_back(Fit(TotalsText(totals)));
  // A view that shrank leaves no old lines behind.
  while (lines.size() < m_drawnLines) lines.emplace_back();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += "\r";
    text += CLEAR_LINE;
    text += lines[i];
    // No newline after the last line, or the cursor would rest one line lower than the move up
    // assumes.
    if (i + 1 < lines.size()) text += "\n";
  }
  // Blank filler lines count too, so the next move up still reaches the first line.
  m_drawnLines = lines.size();
  return text;
}

// Erases from the view's first line down and forgets it, so the next Draw starts at the cursor
// without moving up.
std::string StationView::Clear() {
  if (m_drawnLines == 0) return {};
  std::string text;
  if (m_drawnLines > 1) text += "\x1b[" + std::to_string(m_drawnLines - 1) + "A";
  text += "\r\x1b[J";  // to the end of the screen
  m_drawnLines = 0;
  return text;
}

// Unlike Clear, leaves the last view readable on the screen; a later Draw starts a new one below
// it.
std::string StationView::Close() {
  if (m_drawnLines == 0) return {};
  m_drawnLines = 0;
  return "\n";
}

}  // namespace velora::cli
