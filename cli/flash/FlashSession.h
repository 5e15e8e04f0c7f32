// What one `velora flash` command holds while it works on devices: the validated package,
// the output, the record file and Ctrl-C. Flashes a set of devices at once and turns each
// run's final event into a FlashOutcome.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Output.h"
#include "cli/flash/DeviceRuns.h"
#include "cli/flash/FlashOutcome.h"
#include "cli/flash/ProgressBar.h"
#include "cli/flash/RecordFile.h"
#include "engine/package/PackageReport.h"

namespace velora::discovery {
class DeviceDiscovery;
}

namespace velora::cli {

class FlashSession {
 public:
  FlashSession(Output& output, PackageIdentity package, const PackageReport& report,
               std::wstring enginePackagePath, RecordFile& record, ProgressStyle progressStyle);

  // Flashes `devices` at once, each run on its own thread. Reports each result (and records
  // it) as it ends; returns them in the order of `devices`. A second Ctrl-C during the runs
  // ends the process with exit code 130 after reporting the devices in progress.
  std::vector<FlashOutcome> FlashAll(const std::vector<DeviceIdentity>& devices);

  // Prints and records one outcome (`alone`: the only device of the command). A record line
  // that cannot be written is reported as an error; the command then fails.
  void Report(const FlashOutcome& outcome, bool alone);
  void Print(const FlashOutcome& outcome, bool alone);
  void Record(const FlashOutcome& outcome);
  bool RecordFailed() const { return m_recordFailed; }

  // Ctrl-C, from the interrupt watcher's thread.
  void OnInterrupt(int count);
  bool Interrupted() const { return m_interrupts.load() > 0; }
  // While waiting for devices: a Ctrl-C wakes this discovery.
  void WatchDiscovery(discovery::DeviceDiscovery* discovery);

 private:
  [[noreturn]] void Abort(const std::vector<DeviceIdentity>& devices, const std::vector<bool>& done,
                          const std::vector<std::string>& times, double seconds);

  Output& m_output;
  PackageIdentity m_package;
  const PackageReport& m_report;
  std::wstring m_enginePackagePath;
  RecordFile& m_record;
  ProgressStyle m_progressStyle;
  bool m_recordFailed = false;

  std::atomic<int> m_interrupts{0};
  std::mutex m_watchLock;  // covers the two pointers below
  DeviceRuns* m_runs = nullptr;
  discovery::DeviceDiscovery* m_discovery = nullptr;
};

}  // namespace velora::cli
