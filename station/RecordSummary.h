// What a production record (the file of `velora flash --record FILE`) says about its boards:
// each board's last result, the boards whose last run was cut off, totals and yield. Pure: the
// bytes are fed in file order, however they were read, and the caller prints the report.
//
// A board is named by its station, its socket (device path) and its serial, so that boards
// that share a serial (blank boards often do) and stations that write one record are told
// apart. A run writes a "started" line before it touches the board and a "result" line at its
// end, both with the run's id: the result belongs to the start with its id. Lines of older
// versions carry no id: one device runs one board at a time, so such a result belongs to the
// open start of its device. A start that no result follows (the file ends, or, without ids,
// the device starts again) was cut off by something the program could not handle (power lost,
// the process killed). Result lines without a start (older files, a run that could not open
// its device) count as they are.
//
// Memory: a long record holds many boards, so each board's texts are kept once in a table of
// the texts seen (results, messages and paths repeat), and the report hands boards out one at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "station/RecordLine.h"

namespace velora::station {

struct RecordBoard {
  std::string board;    // the serial, or the device path of a board without one
  std::string station;  // the station id of its lines; empty when they have none
  std::string serial;   // empty when unknown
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

// Texts kept once each, named by their index.
class TextTable {
 public:
  std::uint32_t Add(const std::string& text);
  const std::string& At(std::uint32_t index) const { return m_texts[index]; }

 private:
  std::vector<std::string> m_texts;
  std::unordered_map<std::string, std::uint32_t> m_index;
};

class RecordReport {
 public:
  std::size_t lines = 0;              // lines in the file, a last one without newline included
  std::size_t badLineCount = 0;       // lines that are no record line
  std::vector<std::size_t> badLines;  // their numbers (from 1), the first BAD_LINES_KEPT
  bool tornLastLine = false;          // the file ends inside a line (as a crash leaves it)
  std::string firstTime;              // earliest and latest time of a record line
  std::string lastTime;

  // The boards in the order each board's first outcome is recorded.
  std::size_t BoardCount() const { return m_boards.size(); }
  RecordBoard Board(std::size_t index) const;
  // Whether any board's lines name a station.
  bool AnyStation() const;

  std::size_t Ok() const;
  std::size_t Failed() const;
  std::size_t Unfinished() const;
  std::size_t Attempts() const;
  // Boards whose last result is ok, of all boards attempted; none without boards.
  std::optional<double> Yield() const;

 private:
  friend class RecordSummary;

  struct Entry {
    std::uint32_t board = 0, station = 0, serial = 0, device = 0;
    std::uint32_t result = 0, message = 0, reason = 0;
    bool unfinished = false;
    bool ok = false;
    std::string time;
    std::size_t line = 0;
    std::size_t attempts = 0;
  };

  TextTable m_texts;
  std::vector<Entry> m_boards;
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
    std::uint32_t station = 0, device = 0, serial = 0;
    std::string time;
    std::size_t line = 0;
  };
  struct BoardKey {
    std::uint32_t station, device, serial;
    bool byName;  // a line without run id: named by serial (or path) alone
    bool operator==(const BoardKey&) const = default;
  };
  struct BoardKeyHash {
    std::size_t operator()(const BoardKey& key) const;
  };

  void Line(std::string_view text);
  void Bad();
  void Result(const RecordLine& line, std::size_t number);
  void CutOff(const OpenRun& run, bool byName);
  RecordReport::Entry& Board(const BoardKey& key);
  BoardKey KeyOf(std::uint32_t station, std::uint32_t device, std::uint32_t serial, bool byName);
  void SeeTime(const std::string& time);

  RecordReport m_report;
  std::string m_partial;    // the line being read
  bool m_skipping = false;  // inside a line longer than LONGEST_LINE
  std::map<std::string, OpenRun> m_openById;
  std::map<std::string, OpenRun> m_openByDevice;  // runs of lines without an id
  std::unordered_map<BoardKey, std::size_t, BoardKeyHash> m_boardIndex;
};

}  // namespace velora::station
