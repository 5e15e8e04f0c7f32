// Progress of one or more runs, drawn on stderr. On a terminal every device has a live line
// (path, serial, bar, percent, result) redrawn in place; elsewhere (a log, a pipe) a device
// gets at most one line per 10 % so that a log never fills with hundreds of lines; with
// --json those lines are JSON progress events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velora::cli {

// "[#########.....]  57%" with `width` cells; values outside 0-100 fill the bar to its
// nearest end but are shown as they are.
std::string RenderProgressBar(std::int32_t percent, int width = 40);

enum class ProgressStyle {
  Hidden,     // --quiet
  Live,       // stderr is a terminal
  Plain,      // "PATH: 40%" lines
  JsonLines,  // {"schema":1,"event":"progress","device":PATH,"percent":40}
};

// Decides what to print; the caller prints it. Not thread-safe: one thread draws.
class ProgressBoard {
 public:
  struct Row {
    std::string device;  // the device path
    std::string serial;  // empty when unknown
  };

  // `columns`: the terminal's width, so that a live line never wraps (which would break
  // redrawing in place); 0 when unknown.
  ProgressBoard(ProgressStyle style, std::vector<Row> rows, int columns = 0);

  // A row for a device that came later (the station's sockets); returns its index.
  std::size_t AddRow(Row row);
  // Row `index` starts over for the next board in the same socket.
  void Restart(std::size_t index, std::string serial);

  // Text to print for a progress value of row `index` (possibly empty).
  std::string Update(std::size_t index, std::int32_t percent);
  // Text to print when row `index` has its result (a live line shows it; others print nothing).
  std::string Finish(std::size_t index, const std::string& result);
  // Text that leaves the board so that other output can follow (live: a line end).
  std::string Close();

 private:
  struct State {
    Row row;
    std::int32_t percent = -1;
    int lastTenth = -1;  // the last 10 % step printed (Plain, Json)
    std::string result;
  };

  std::string DrawLive();
  std::string LiveLine(const State& state) const;

  ProgressStyle m_style;
  int m_columns;
  std::vector<State> m_states;
  bool m_drawn = false;
  bool m_closed = false;
};

}  // namespace velora::cli
