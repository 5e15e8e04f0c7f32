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

#include "engine/RunOutcome.h"
#include "engine/package/Package.h"
#include "velora/upgrade.h"

namespace velora::station {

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
  // Waits for the runs that have not ended: their contexts and this queue are never freed
  // under them.
  ~DeviceRuns();
  DeviceRuns(const DeviceRuns&) = delete;
  DeviceRuns& operator=(const DeviceRuns&) = delete;

  // True for the events that end a run (every event but UPGRADE_MSG_PROGRESS of 256-261).
  static bool IsFinal(std::int32_t type);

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
  // A context of the exported interface, closed with its run's end.
  struct Context {
    void* handle = nullptr;
    Context() = default;
    ~Context() { upgrade_CloseDevice(handle); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    void* Get() const { return handle; }
  };
  struct Run {
    DeviceRuns* owner = nullptr;
    std::size_t index = 0;
    std::unique_ptr<Context> context;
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

}  // namespace velora::station
