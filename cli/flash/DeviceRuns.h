// Upgrade runs on one or more devices at once through the exported interface. Each run
// reports on the engine's own thread; its events, tagged with the run's index, queue up for
// the one thread that draws progress and collects results.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/common/UpgradeContext.h"
#include "engine/RunOutcome.h"
#include "engine/package/Package.h"

namespace velora::cli {

// What the one thread that waits learns, in the order it happened: an engine event of a run, a
// request to stop, or a change of the devices present (the station's watcher posts those).
struct RunEvent {
  enum class Kind { Run, Stop, Devices };
  Kind kind = Kind::Run;
  std::size_t run = 0;                         // Run: which run
  UpgradeMsgType type = UPGRADE_MSG_PROGRESS;  // Run: the engine's event
  std::int32_t value = 0;                      // Run: the event's value; Stop: requests so far
  RunPhase phase;                              // Run, of a progress event: what the run did then

  bool IsRun(UpgradeMsgType of) const { return kind == Kind::Run && type == of; }
};

class DeviceRuns {
 public:
  // Every run sends `package`'s bytes; none opens the package file again.
  explicit DeviceRuns(std::shared_ptr<const Package> package) : m_package(std::move(package)) {}
  // Contexts whose run has not ended are left to their run (never freed under it).
  ~DeviceRuns();
  DeviceRuns(const DeviceRuns&) = delete;
  DeviceRuns& operator=(const DeviceRuns&) = delete;

  // Starts a run on `devicePath`. Its index, or nothing with `error` set when no run could
  // be started (the path is unusable, no context, no thread).
  std::optional<std::size_t> Start(const std::string& devicePath, std::string& error);

  // Blocks until an event is there. A final event also closes that run's context.
  RunEvent Next();
  // As Next(), but none when `timeout` passes first.
  std::optional<RunEvent> NextWithin(std::chrono::milliseconds timeout);

  // Queues a Stop event (`count` requests so far); safe from any thread.
  void Interrupt(int count);
  // Queues a Devices event; safe from any thread.
  void DevicesChanged();

  std::size_t Running() const { return m_running; }

  // What run `run` did, once its final event came out of Next(). The run is forgotten, so
  // that a station running for days keeps no memory of the boards it flashed.
  RunOutcome TakeOutcome(std::size_t run);

 private:
  struct Run {
    DeviceRuns* owner = nullptr;
    std::size_t index = 0;
    std::unique_ptr<UpgradeContext> context;
    bool running = false;
    RunOutcome outcome;  // copied on the run's thread at its final event, read after Next()
  };

  RunEvent Collected(RunEvent event);
  static void VELORA_CALLBACK Forward(void* user, UpgradeMsgType type, std::int32_t value);
  void Push(const RunEvent& event);

  std::shared_ptr<const Package> m_package;
  // Touched by the collecting thread only.
  std::map<std::size_t, std::unique_ptr<Run>> m_runs;
  std::size_t m_nextIndex = 0;
  std::size_t m_running = 0;
  mutable std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<RunEvent> m_events;
};

}  // namespace velora::cli
