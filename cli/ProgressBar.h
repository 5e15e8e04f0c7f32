// The progress line of `velora flash`: a bar redrawn in place on a terminal, plain
// "progress N%" lines otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace velora::cli {

// "[#########.....]  57%" with `width` cells; values outside 0-100 fill the bar to its
// nearest end but are shown as they are.
std::string RenderProgressBar(std::int32_t percent, int width = 40);

// Decides what to print for each progress value; the caller prints it.
class ProgressLine {
 public:
  explicit ProgressLine(bool terminal) : m_terminal(terminal) {}

  // Text to print for `percent`, possibly empty (a repeated value on a non-terminal).
  std::string Update(std::int32_t percent);
  // Text that ends the bar's line before other output follows ("\n" when a bar is shown).
  std::string Finish();

 private:
  bool m_terminal;
  bool m_shown = false;
  std::int32_t m_last = -1;
};

}  // namespace velora::cli
