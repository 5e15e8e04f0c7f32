// The command line's front end of a station whose boards land in sockets (--repeat,
// --station): on a terminal the live view (StationView.h) with each result above it, elsewhere
// plain or JSON progress lines and the results; the notes of waiting and stopping; the summary.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/flash/FlashSession.h"
#include "cli/flash/ProgressBar.h"
#include "cli/flash/StationView.h"
#include "station/Station.h"

namespace velora::cli {

struct StationOptions {
  std::string serial;        // only boards with this serial; empty: any
  std::size_t parallel = 0;  // boards flashed at once at most; 0: every socket at once
  std::uint32_t count = 0;   // end after this many boards; 0: no end but a request to stop
  bool colour = false;       // the terminal view in colour
};

class StationScreen : public station::StationObserver {
 public:
  StationScreen(FlashSession& session, discovery::DeviceDiscovery& discovery,
                StationOptions options);

  // Runs the station to its end; returns the command's exit code.
  int Run();

  void OnEvent(const station::StationEvent& event) override;

 private:
  using Clock = std::chrono::steady_clock;

  void Draw(bool force);

  FlashSession& m_session;
  Output& m_output;
  discovery::DeviceDiscovery& m_discovery;
  StationOptions m_options;
  station::Station* m_station = nullptr;  // while Run runs
  std::vector<SocketRow> m_rows;          // by socket
  std::vector<std::size_t> m_progressRows;
  Clock::time_point m_started = Clock::now();
  Clock::time_point m_lastDraw{};
  StationView m_view;
  ProgressBoard m_board;  // plain and JSON progress lines
};

}  // namespace velora::cli
