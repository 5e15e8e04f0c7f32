// What one `velora flash` command holds while it works on devices: the validated package,
// the output, the record file and the requests to stop. Flashes a set of devices at once and
// turns each run's final event into a FlashOutcome; the station mode reports through it too.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "cli/common/Output.h"
#include "cli/flash/DeviceRuns.h"
#include "cli/flash/FlashOutcome.h"
#include "cli/flash/ProgressBar.h"
#include "station/RecordFile.h"
#include "station/RunIds.h"

namespace velora::discovery {
class DeviceDiscovery;
}

namespace velora::cli {

class Interrupts;

using station::RecordFile;

// A device whose run has started and not yet ended.
struct RunningDevice {
  DeviceIdentity device;
  std::string time;   // when its run started, as the record shows it
  std::string runId;  // the record's id of the run
  std::chrono::steady_clock::time_point started;
};

class FlashSession {
 public:
  // Every run flashes `packageObject`, read once by the command.
  FlashSession(Output& output, PackageIdentity package,
               std::shared_ptr<const velora::Package> packageObject, RecordFile& record,
               ProgressStyle progressStyle, LineTags tags);

  const PackageIdentity& Package() const { return m_package; }
  const std::shared_ptr<const velora::Package>& PackageObject() const { return m_packageObject; }
  ProgressStyle Style() const { return m_progressStyle; }
  Output& GetOutput() { return m_output; }

  // Flashes `devices` at once, each run on its own thread. Reports each result (and records
  // it) as it ends; returns them in the order of `devices`. A second Ctrl-C during the runs
  // ends the process with exit code 130 after reporting the devices in progress.
  std::vector<FlashOutcome> FlashAll(const std::vector<DeviceIdentity>& devices);

  // A run about to start on `device`: its time and id.
  RunningDevice Begin(const DeviceIdentity& device);

  // The record's "started" line, written before a run touches the device; the run may start
  // only on Written. A record deleted or renamed since the last line is opened again by its
  // name, with a warning. Refused: the line cannot be written; that is reported once, and the
  // session takes no more boards (TakesBoards). Stopped: a request to stop came while the
  // line waited for its turn (nothing written) or while it was written (then `StoppedAfter`:
  // the caller closes it with the result of Untouched).
  enum class StartLine { Written, Refused, Stopped, StoppedAfter };
  StartLine RecordStarted(const RunningDevice& running);
  // False once a started line could not be written: no board may be touched any more.
  bool TakesBoards() const { return !m_recordRefused; }
  // The result of a run that ended, or of one that could not start.
  FlashOutcome Ended(const RunningDevice& running, const RunOutcome& run) const;
  FlashOutcome NotStarted(const RunningDevice& running, const std::string& error) const;
  // The result of a device left untouched: a request to stop came first, or (`recordRefused`)
  // the record could not take its started line.
  FlashOutcome Untouched(const RunningDevice& running, bool recordRefused) const;

  // Prints and records one outcome (`alone`: the only device of the command). A record line
  // that cannot be written is reported as an error; the command then fails.
  void Report(const FlashOutcome& outcome, bool alone);
  void Print(const FlashOutcome& outcome, bool alone);
  void Record(const FlashOutcome& outcome);
  bool RecordFailed() const { return m_recordFailed; }

  // The summary line of several devices; returns the command's exit code. `failed` names the
  // devices that failed.
  int Summary(const std::vector<FlashOutcome>& outcomes, bool station);
  int Summary(std::size_t ok, const std::vector<std::string>& failed, bool station);

  // Requests to stop (Ctrl-C, termination, hang-up), from the interrupt watcher's thread.
  void OnInterrupt(int count);
  bool Interrupted() const { return m_interrupts.load() > 0; }
  // The source of the exit code of a stopped command (130, 143 or 129).
  void UseInterrupts(const Interrupts* interrupts) { m_signals = interrupts; }
  int StopExitCode() const;
  // While waiting for devices: a request to stop wakes this discovery.
  void WatchDiscovery(discovery::DeviceDiscovery* discovery);
  // While runs go on: a request to stop reaches their queue.
  void WatchRuns(DeviceRuns* runs);

  // A second Ctrl-C: reports the devices in progress as interrupted, then (unless `alone`) the
  // summary of them and the `ok` and `failed` devices that ended before, and ends the process
  // at once.
  [[noreturn]] void Abort(std::size_t ok, std::vector<std::string> failed,
                          const std::vector<RunningDevice>& running, bool alone);

 private:
  Output& m_output;
  PackageIdentity m_package;
  std::shared_ptr<const velora::Package> m_packageObject;
  RecordFile& m_record;
  ProgressStyle m_progressStyle;
  LineTags m_tags;
  bool m_recordFailed = false;
  bool m_recordRefused = false;
  station::RunIds m_runIds;

  // Follows a record moved away and appends `line`; reports a failure.
  SystemFile::Append Append(const station::RecordLine& line, bool stoppable);

  std::atomic<int> m_interrupts{0};
  const Interrupts* m_signals = nullptr;
  std::mutex m_watchLock;  // covers the two pointers below
  DeviceRuns* m_runs = nullptr;
  discovery::DeviceDiscovery* m_discovery = nullptr;
};

}  // namespace velora::cli
