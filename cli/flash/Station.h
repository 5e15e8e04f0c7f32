// A production station: watches the matching devices and starts a run for each board the
// moment it lands in a socket, on its own thread, while other sockets are still flashing.
// A socket's board counts as new once the socket saw a departure (or, where the bus says
// so, a new connection), whatever its serial: a board that stays in its socket is never
// flashed twice, and a replacement with the same serial is. Ends after `count` boards, or
// when asked to stop: no new board is taken, the runs in progress finish and are reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/flash/DeviceRuns.h"
#include "cli/flash/FlashSession.h"
#include "cli/flash/StationView.h"
#include "device/discovery/DeviceDiscovery.h"

namespace velora::cli {

struct StationOptions {
  std::string serial;        // only boards with this serial; empty: any
  std::size_t parallel = 0;  // boards flashed at once at most; 0: every socket at once
  std::uint32_t count = 0;   // end after this many boards; 0: no end but a request to stop
  bool colour = false;       // the terminal view in colour
};

class Station {
 public:
  Station(FlashSession& session, discovery::DeviceDiscovery& discovery, StationOptions options);

  // Runs the station to its end; returns the command's exit code.
  int Run();

 private:
  using Clock = std::chrono::steady_clock;

  struct Socket {
    SocketRow row;
    DeviceIdentity device;
    std::uint8_t address = 0;        // the USB address of the board last taken
    std::uint8_t listedAddress = 0;  // the USB address in the latest listing
    bool present = false;
    bool mustLeave = false;  // its board was taken: the next needs a departure first
    std::optional<std::size_t> run;
    RunningDevice running;
    std::size_t progressRow = 0;  // its row on a plain or JSON progress board
  };

  void OnDevices(const std::vector<discovery::DeviceInterface>& present,
                 const std::set<std::wstring>& departed);
  void StartWaitingBoards();
  void Start(const std::wstring& key, Socket& socket);
  void OnRunEvent(const RunEvent& event);
  void Finish(Socket& socket, FlashOutcome outcome);
  bool Accepting() const;
  bool Ended() const;
  void Draw(bool force);
  [[noreturn]] void Abort();

  FlashSession& m_session;
  Output& m_output;
  discovery::DeviceDiscovery& m_discovery;
  StationOptions m_options;
  DeviceRuns m_runs;
  std::map<std::wstring, Socket> m_sockets;  // by upper-cased path: the view's order
  std::map<std::size_t, std::wstring> m_socketOfRun;
  std::size_t m_taken = 0;  // boards whose run started (or could not)
  std::size_t m_ok = 0;
  std::vector<std::string> m_failedSockets;  // the socket of each failure, in order
  bool m_announced = false;
  bool m_listFailed = false;
  Clock::time_point m_started = Clock::now();
  Clock::time_point m_lastDraw{};
  StationView m_view;
  ProgressBoard m_board;  // plain and JSON progress lines
};

}  // namespace velora::cli
