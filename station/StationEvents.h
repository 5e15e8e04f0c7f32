// What a station tells its front end (the command line's results and views, a service, a
// page): typed events, delivered on the thread that runs the station, in the order they
// happened. Nothing in the station prints; a front end turns these into output.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunOutcome.h"
#include "station/DeviceIdentity.h"
#include "station/RecordLine.h"

namespace velora::station {

// A board's turn, from the moment it is taken.
struct StartedRun {
  DeviceIdentity device;
  std::string time;   // when it was taken, as the record shows it
  std::string runId;  // the record's id of the run
  std::chrono::steady_clock::time_point started;
};

// How a board's turn ended.
struct RunEnding {
  enum class Kind {
    Ran,          // the run ended: `run` says how
    NotStarted,   // no run could be started: `error` says why
    Untouched,    // left as it was: a request to stop came first, or the record refused it
    Interrupted,  // abandoned half-written by a second request to stop
  };
  Kind kind = Kind::Ran;
  const RunOutcome* run = nullptr;  // Ran
  std::string error;                // NotStarted
  bool recordRefused = false;       // Untouched: the record could not take its started line
};

// Pointers in an event (`result`) lead to what lives only during the OnEvent call.
struct StationEvent {
  enum class Kind {
    SocketAdded,     // `socket` seen for the first time
    BoardLeft,       // `socket`'s board left it
    ListFailed,      // the devices present cannot be listed (once until they can again)
    Waiting,         // no run goes on and boards are taken: waiting for one (once per spell)
    Taking,          // `socket`'s board is about to be taken: its started line is written next
    RunStarted,      // `socket`'s board is taken (its started line written)
    RunProgress,     // `socket`'s run: `percent`, `phase`
    RunEnded,        // `socket`'s turn ended: `result` (the line recorded), `ending`
    StopRequested,   // a first request to stop: `count` so far, `running` runs go on
    Abandoned,       // a second request: `abandoned` holds the results of the runs given up
    RecordReopened,  // the record was moved away and is opened again by its name (`text`)
    RecordFailed,    // a record line could not be written: `text` says why
    RecordRefused,   // no started line could be written: no more boards are taken
    Settled,         // one happening was handled (`progressOnly`), or none for a tick
  };
  Kind kind = Kind::Settled;
  std::size_t socket = 0;
  std::int32_t percent = 0;
  RunPhase phase;
  const RecordLine* result = nullptr;
  RunEnding::Kind ending = RunEnding::Kind::Ran;
  int count = 0;
  std::size_t running = 0;
  std::vector<RecordLine> abandoned;
  std::string text;
  bool progressOnly = false;
};

// The front end of a station. Events come on the station's thread; a board's result line is
// the station's own (station/RunResult.h), the front end only shows it.
class StationObserver {
 public:
  virtual ~StationObserver() = default;
  virtual void OnEvent(const StationEvent& event) = 0;
};

}  // namespace velora::station
