// A production station: sockets, the runs in them on their own threads, the count, the stop
// rules and the record, in one loop that reports to its front end (StationEvents.h).
//
// Two kinds of sockets, one loop:
// - watched sockets: the boards discovery lists (narrowed by serial), a run started for each
//   the moment it lands. A socket's board counts as new once the socket saw a departure (or,
//   where the bus says so, a new connection), whatever its serial: a board that stays in its
//   socket is never flashed twice, and a replacement with the same serial is.
// - fixed sockets: the devices named or chosen, present from the start, each taken once; the
//   count is their number and every one ends with a result.
//
// A run's started line is written before it touches a board and its result line after; a
// board whose started line cannot be written is never touched, and no board is taken after.
// A first request to stop takes no new board and lets the runs finish; a second abandons them
// (Run returns Abandoned while they still run: the front end ends the process).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/discovery/DeviceDiscovery.h"
#include "engine/package/Package.h"
#include "station/DeviceRuns.h"
#include "station/RecordFile.h"
#include "station/RunIds.h"
#include "station/StationEvents.h"

namespace velora::station {

struct StationSetup {
  std::shared_ptr<const Package> package;  // every run sends its bytes
  PackageIdentity packageIdentity;         // what every record line names of it
  LineTags tags;
  RecordFile* record = nullptr;  // none, or one not open: no record
  // Fixed sockets: these devices, each taken once. Empty: the boards `discovery` lists.
  std::vector<DeviceIdentity> fixed;
  discovery::DeviceDiscovery* discovery = nullptr;
  std::string serial;        // watched sockets: only boards with this serial; empty: any
  std::size_t parallel = 0;  // watched sockets: boards flashed at once at most; 0: no limit
  std::uint32_t count = 0;   // watched sockets: end after this many boards; 0: only when asked
  std::chrono::milliseconds tick{0};  // a Settled event at least this often; 0: only on events
};

class Station {
 public:
  Station(StationSetup setup, StationObserver& observer);
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  enum class Ending { Finished, Abandoned };
  // Runs the station to its end (at once without fixed devices or a discovery).
  Ending Run();

  // A request to stop (`count` so far); safe from any thread, before or during Run.
  void RequestStop(int count);
  int StopRequests() const { return m_stops.load(); }

  struct Socket {
    DeviceIdentity device;  // of its board (the last listed while no run goes on)
    bool present = false;
    bool running = false;
    StartedRun run;  // the board taken last
  };
  const Socket& At(std::size_t socket) const { return m_sockets.at(socket).state; }
  std::size_t Sockets() const { return m_sockets.size(); }
  // The sockets in the order of their keys (a view's rows).
  std::vector<std::size_t> InKeyOrder() const;

  std::size_t Ok() const { return m_ok; }
  // The path of each turn that ended failed, in the order they ended (runs abandoned are not
  // among them: the Abandoned event holds those).
  const std::vector<std::string>& Failed() const { return m_failed; }
  // A record line could not be written.
  bool RecordFailed() const { return m_recordFailed; }

 private:
  struct Place {
    Socket state;
    std::uint8_t address = 0;        // the USB address of the board last taken
    std::uint8_t listedAddress = 0;  // the USB address in the latest listing
    bool mustLeave = false;          // its board was taken: the next needs a departure first
    bool taken = false;              // a fixed socket's one turn
    std::optional<std::size_t> run;
  };

  bool Fixed() const { return !m_setup.fixed.empty(); }
  bool Accepting() const;
  bool Ended() const;
  void Emit(StationEvent event);
  void OnDevices(const std::vector<discovery::DeviceInterface>& present,
                 const std::set<std::wstring>& departed);
  void StartWaitingBoards();
  void Take(std::size_t socket);
  void OnRunEvent(const RunEvent& event);
  void Finish(std::size_t socket, const RunEnding& ending, bool record);
  void Abandon();
  enum class StartLine { Written, Refused, Stopped, StoppedAfter };
  StartLine RecordStarted(const StartedRun& run);
  base::SystemFile::Append Append(const RecordLine& line, bool stoppable);
  bool Recording() const;

  StationSetup m_setup;
  StationObserver& m_observer;
  DeviceRuns m_runs;
  RunIds m_runIds;
  std::vector<Place> m_sockets;
  std::map<std::wstring, std::size_t> m_keys;  // watched sockets by device key
  std::map<std::size_t, std::size_t> m_socketOfRun;
  std::size_t m_taken = 0;
  std::size_t m_ok = 0;
  std::vector<std::string> m_failed;
  bool m_announced = false;
  bool m_listFailed = false;
  bool m_recordFailed = false;
  bool m_recordRefused = false;
  std::atomic<int> m_stops{0};
};

}  // namespace velora::station
