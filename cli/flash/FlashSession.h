// What one `velora flash` command holds while it works on devices: the validated package,
// the output, the record file and the requests to stop. Its stations (station/Station.h: a set
// of devices at once, or boards as they land) ask it what a board's turn means; their front
// ends (FixedSetView, StationScreen) print through it.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "cli/common/Output.h"
#include "cli/flash/FlashOutcome.h"
#include "cli/flash/ProgressBar.h"
#include "station/RecordFile.h"
#include "station/Station.h"

namespace velora::discovery {
class DeviceDiscovery;
}

namespace velora::cli {

class Interrupts;

using station::RecordFile;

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

  // What every station of this command starts from: the package, the tags and the record.
  station::StationSetup Setup() const;

  // Presents what a station says of its record (reopened, a line not written, no more boards);
  // false for any other event.
  bool PresentRecordEvent(const station::StationEvent& event);
  bool RecordFailed() const { return m_recordFailed; }

  // Prints one outcome (`alone`: the only device of the command).
  void Print(const FlashOutcome& outcome, bool alone);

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
  // While a station runs: requests to stop reach it (those that came before at once).
  void WatchStation(station::Station* station);

  // A second Ctrl-C: reports the `abandoned` runs as interrupted, then (unless `alone`) the
  // summary of them and the `ok` and `failed` devices that ended before, and ends the process
  // at once.
  [[noreturn]] void Abandon(std::size_t ok, std::vector<std::string> failed,
                            const std::vector<station::RecordLine>& abandoned, bool alone);

 private:
  Output& m_output;
  PackageIdentity m_package;
  std::shared_ptr<const velora::Package> m_packageObject;
  RecordFile& m_record;
  ProgressStyle m_progressStyle;
  LineTags m_tags;
  bool m_recordFailed = false;

  std::atomic<int> m_interrupts{0};
  const Interrupts* m_signals = nullptr;
  std::mutex m_watchLock;  // covers the two pointers below
  station::Station* m_station = nullptr;
  discovery::DeviceDiscovery* m_discovery = nullptr;
};

}  // namespace velora::cli
