// What a production record (the file of `velora flash --record FILE`) says about its boards:
// each board's last result, the boards whose last run was cut off, totals and yield. Pure: the
// bytes are fed in file order, however they were read, and the caller prints the report.
//
// A board is named by its serial, or by its device path when it has none. A run writes a
// "started" line before it touches the board and a "result" line at its end; one device runs
// one board at a time, so a result belongs to the open start of its device. A start that no
// result follows on that device (the file ends, or the device starts again) was cut off by
// something the program could not handle (power lost, the process killed). Result lines
// without a start (older files, a run that could not open its device) count as they are.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::cli {

struct RecordBoard {
  std::string board;   // the serial, or the device path of a board without one
  std::string serial;  // empty when unknown
  std::string device;
  std::string time;          // when its last attempt started
  std::size_t line = 0;      // the line of its last result, or the start of its cut-off run
  std::size_t attempts = 0;  // results and cut-off runs of this board
  bool unfinished = false;   // its last run was started and never ended
  bool ok = false;
  std::string result;  // of the last result ("ok", "erase-error", ...); empty when unfinished
  std::string message;
  std::string reason;
};

struct RecordReport {
  std::vector<RecordBoard> boards;    // in the order each board's first outcome is recorded
  std::size_t lines = 0;              // lines in the file, a last one without newline included
  std::size_t badLineCount = 0;       // lines that are no record line
  std::vector<std::size_t> badLines;  // their numbers (from 1), the first BAD_LINES_KEPT
  bool tornLastLine = false;          // the file ends inside a line (as a crash leaves it)
  std::string firstTime;              // earliest and latest time of a record line
  std::string lastTime;

  std::size_t Ok() const;
  std::size_t Failed() const;
  std::size_t Unfinished() const;
  std::size_t Attempts() const;
  // Boards whose last result is ok, of all boards attempted; none without boards.
  std::optional<double> Yield() const;
};

class RecordSummary {
 public:
  // Bad line numbers kept for the report; the count goes on beyond them.
  static constexpr std::size_t BAD_LINES_KEPT = 100;
  // A longer line is no record line; it is skipped without being held.
  static constexpr std::size_t LONGEST_LINE = 1 << 20;

  // The next bytes of the file.
  void Feed(std::string_view bytes);
  // At the end of the file: a last line without newline is read, and runs still open count
  // as cut off.
  RecordReport Finish();

 private:
  struct OpenRun {
    std::string serial;
    std::string time;
    std::size_t line = 0;
  };

  void Line(std::string_view text);
  void Bad();
  void Started(const std::string& device, OpenRun run);
  void CutOff(const std::string& device, const OpenRun& run);
  RecordBoard& Board(const std::string& serial, const std::string& device);
  void SeeTime(const std::string& time);

  RecordReport m_report;
  std::string m_partial;                  // the line being read
  bool m_skipping = false;                // inside a line longer than LONGEST_LINE
  std::map<std::string, OpenRun> m_open;  // by device
  std::map<std::string, std::size_t> m_boardIndex;
};

}  // namespace velora::cli
