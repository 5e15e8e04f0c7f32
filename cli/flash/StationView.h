// The station's view on a terminal: one row per socket (path, serial, and its state: waiting,
// flashing with a bar, the step (erasing or writing, and which section of how many), rate and
// time left, ok, or failed with the reason), then the totals
// (ok, failed, yield, boards per hour) and the time since the start, redrawn in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunOutcome.h"

namespace velora::cli {

struct SocketRow {
  enum class State { Waiting, Starting, Flashing, Ok, Failed };
  std::string path;
  std::string serial;
  State state = State::Waiting;
  std::int32_t percent = 0;
  RunPhase phase;      // flashing: what the run does now
  double seconds = 0;  // since the board's run started (flashing), or how long it took
  std::string text;    // ok / failed: the message, and for a failure its reason
};

struct StationTotals {
  std::size_t ok = 0;
  std::size_t failed = 0;
  double seconds = 0;  // since the station started
};

// "0:07", "1:02:03".
std::string ClockText(double seconds);

class StationView {
 public:
  // `columns`: the terminal's width (0 when unknown), so that no row wraps; `colour`: green
  // for ok, red for failed; `packageBytes`: what one run sends, for the rate.
  StationView(int columns, bool colour, std::uint64_t packageBytes)
      : m_columns(columns), m_colour(colour), m_packageBytes(packageBytes) {}

  // The text that redraws the whole view in place of the last one.
  std::string Draw(const std::vector<SocketRow>& rows, const StationTotals& totals);
  // The text that leaves the view so that other output can follow.
  std::string Close();
  // The text that takes the view off the screen (a line can then be printed where it was).
  std::string Clear();

  std::string RowText(const SocketRow& row) const;
  static std::string TotalsText(const StationTotals& totals);

 private:
  std::string Fit(std::string line) const;

  int m_columns;
  bool m_colour;
  std::uint64_t m_packageBytes;
  std::size_t m_drawnLines = 0;
};

}  // namespace velora::cli
