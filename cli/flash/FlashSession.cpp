#include "cli/flash/FlashSession.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/Commands.h"
#include "cli/JsonEvents.h"
#include "cli/flash/RunOutcomeText.h"
#include "cli/flash/UpgradeEvents.h"
#include "device/discovery/DeviceDiscovery.h"
#include "engine/ResultTexts.h"

namespace velora::cli {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

FlashSession::FlashSession(Output& output, PackageIdentity package, const PackageReport& report,
                           std::wstring enginePackagePath, RecordFile& record,
                           ProgressStyle progressStyle)
    : m_output(output),
      m_package(std::move(package)),
      m_report(report),
      m_enginePackagePath(std::move(enginePackagePath)),
      m_record(record),
      m_progressStyle(progressStyle) {}

void FlashSession::Report(const FlashOutcome& outcome, bool alone) {
  Print(outcome, alone);
  Record(outcome);
}

void FlashSession::Print(const FlashOutcome& outcome, bool alone) {
  // Alone, the result is the program's own text; the reason follows on stderr.
  m_output.Outcome(OutcomeToJson(outcome, m_package),
                   alone ? outcome.message : OutcomeLine(outcome));
  if (alone && !m_output.Json()) {
    std::ostream& err = m_output.GetConsole().err;
    if (!outcome.ok) err << "velora flash: " << outcome.reason << "\n";
    for (const std::string& warning : outcome.warnings)
      err << "velora flash: warning: " << warning << "\n";
    err << std::flush;
  }
}

void FlashSession::Record(const FlashOutcome& outcome) {
  if (!m_record.IsOpen()) return;
  std::string error;
  if (!m_record.Append(OutcomeToJson(outcome, m_package), error)) {
    m_recordFailed = true;
    m_output.Error(EXIT_FAILED, "cannot write the record file", error);
  }
}

void FlashSession::OnInterrupt(int count) {
  m_interrupts.store(count);
  std::lock_guard guard(m_watchLock);
  if (m_runs != nullptr) m_runs->Interrupt(count);
  if (m_discovery != nullptr) m_discovery->Wake();
}

void FlashSession::WatchDiscovery(discovery::DeviceDiscovery* discovery) {
  std::lock_guard guard(m_watchLock);
  m_discovery = discovery;
}

void FlashSession::Abort(const std::vector<DeviceIdentity>& devices, const std::vector<bool>& done,
                         const std::vector<std::string>& times, double seconds) {
  m_output.RawErr("\n");
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (done[i]) continue;
    FlashOutcome outcome;
    outcome.time = times[i];
    outcome.device = devices[i];
    outcome.exitCode = EXIT_INTERRUPTED;
    outcome.result = "interrupted";
    outcome.message = "interrupted";
    outcome.reason =
        "aborted by Ctrl-C during the upgrade; the device is partly written and will not start its "
        "firmware until it is flashed again";
    outcome.seconds = seconds;
    Report(outcome, devices.size() == 1);
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // The runs cannot be stopped and still use the engine: end the process without running
  // destructors under them.
  std::_Exit(EXIT_INTERRUPTED);
}

std::vector<FlashOutcome> FlashSession::FlashAll(const std::vector<DeviceIdentity>& devices) {
  std::vector<FlashOutcome> outcomes(devices.size());
  std::vector<bool> done(devices.size(), false);
  std::vector<std::string> times(devices.size());
  std::vector<std::size_t> deviceOfRun;
  const Clock::time_point started = Clock::now();
  const bool alone = devices.size() == 1;

  std::vector<ProgressBoard::Row> rows;
  for (const DeviceIdentity& device : devices) rows.push_back({device.path, device.serial});
  ProgressBoard board(m_progressStyle, std::move(rows), m_output.GetConsole().errColumns);

  DeviceRuns runs(m_enginePackagePath);
  {
    std::lock_guard guard(m_watchLock);
    m_runs = &runs;
  }
  for (std::size_t i = 0; i < devices.size(); ++i) {
    times[i] = UtcTimestamp();
    std::string error;
    const auto run = runs.Start(devices[i].path, error);
    if (!run) {
      outcomes[i].time = times[i];
      outcomes[i].device = devices[i];
      outcomes[i].exitCode = EXIT_FAILED;
      outcomes[i].result = "not-started";
      outcomes[i].message = "open device fail!";
      outcomes[i].reason = error;
      done[i] = true;
      Record(outcomes[i]);
      continue;
    }
    deviceOfRun.resize(*run + 1);
    deviceOfRun[*run] = i;
  }

  while (runs.Running() > 0) {
    const RunEvent event = runs.Next();
    if (event.type == INTERRUPT_EVENT) {
      if (event.value >= 2) {
        {
          std::lock_guard guard(m_watchLock);
          m_runs = nullptr;
        }
        m_output.RawErr(board.Close());
        Abort(devices, done, times, std::chrono::duration<double>(Clock::now() - started).count());
      }
      m_output.RawErr(board.Close());
      const Json warning = {{"schema", JSON_SCHEMA},
                            {"event", "warning"},
                            {"kind", "interrupt"},
                            {"message", "Ctrl-C: the upgrade goes on"}};
      m_output.Warning(
          warning,
          "Ctrl-C: the upgrade goes on. Stopped now, a device would be left partly written and "
          "would not start its firmware until it is flashed again. Press Ctrl-C again to abort "
          "anyway.");
      continue;
    }
    const std::size_t i = deviceOfRun.at(event.run);
    if (event.type == UPGRADE_MSG_PROGRESS) {
      m_output.RawErr(board.Update(i, event.value));
      continue;
    }
    if (!IsFinalEvent(event.type)) continue;
    FlashOutcome outcome = FlashOutcomeOf(devices[i], runs.Outcome(event.run));
    outcome.time = times[i];
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    done[i] = true;
    m_output.RawErr(board.Finish(i, outcome.message));
    Record(outcome);
    // Live lines are redrawn in place: results printed among them would be overwritten.
    if (m_progressStyle != ProgressStyle::Live) Print(outcome, alone);
    outcomes[i] = std::move(outcome);
  }
  {
    std::lock_guard guard(m_watchLock);
    m_runs = nullptr;
  }
  m_output.RawErr(board.Close());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (m_progressStyle == ProgressStyle::Live || outcomes[i].result == "not-started")
      Print(outcomes[i], alone);
  }
  return outcomes;
}

}  // namespace velora::cli
