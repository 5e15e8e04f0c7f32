/*
 * Draws a percentage as a bar and turns a stream of percentages into terminal redraws or plain
 * lines.
 */
#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>

namespace velora::cli {

std::string RenderProgressBar(std::int32_t percent, int width) {
  const std::int64_t clamped = std::clamp<std::int64_t>(percent, 0, 100);
  // Rounds down: 57 percent of 40 cells gives 2280 / 100 = 22 filled and 18 dots.
  const int filled = static_cast<int>(clamped * width / 100);
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  char number[24];
  std::snprintf(number, sizeof number, "] %3d%%", static_cast<int>(percent));
  return bar + number;
}

std::string ProgressLine::Update(std::int32_t percent) {
  // m_shown lets a first value of -1 through, although it equals the initial m_last.
  if (percent == m_last && m_shown) return {};
  m_last = percent;
  m_shown = true;
  if (m_terminal) return "\r" + RenderProgressBar(percent);
  return "progress " + std::to_string(percent) + "%\n";
}

std::string ProgressLine::Finish() {
  const bool needNewline = m_terminal && m_shown;
  m_shown = false;
  m_last = -1;
  return needNewline ? "\n" : "";
}

}  // namespace velora::cli
