#include "cli/flash/FlashSession.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/Commands.h"
#include "cli/Interrupts.h"
#include "cli/JsonEvents.h"
#include "cli/flash/RunOutcomeText.h"
#include "cli/flash/UpgradeEvents.h"
#include "device/discovery/DeviceDiscovery.h"

namespace velora::cli {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point started) {
  return std::chrono::duration<double>(Clock::now() - started).count();
}

// How the summary says that a request to stop ended the command.
std::string StoppedBy(int exitCode) {
  if (exitCode == 143) return " (ended by a termination request)";
  if (exitCode == 129) return " (ended by a hang-up)";
  return " (ended by Ctrl-C)";
}

}  // namespace

FlashSession::FlashSession(Output& output, PackageIdentity package,
                           std::shared_ptr<const velora::Package> packageObject, RecordFile& record,
                           ProgressStyle progressStyle, LineTags tags)
    : m_output(output),
      m_package(std::move(package)),
      m_packageObject(std::move(packageObject)),
      m_record(record),
      m_progressStyle(progressStyle),
      m_tags(std::move(tags)) {}

void FlashSession::RecordStarted(const RunningDevice& running) {
  if (!m_record.IsOpen()) return;
  std::string error;
  if (!m_record.Append(StartedToJson(running.time, running.device, m_package, m_tags), error)) {
    m_recordFailed = true;
    m_output.Error(EXIT_FAILED, "cannot write the record file", error);
  }
}

FlashOutcome FlashSession::Ended(const RunningDevice& running, const RunOutcome& run) const {
  FlashOutcome outcome = FlashOutcomeOf(running.device, run);
  outcome.time = running.time;
  outcome.seconds = SecondsSince(running.started);
  return outcome;
}

FlashOutcome FlashSession::NotStarted(const RunningDevice& running,
                                      const std::string& error) const {
  FlashOutcome outcome;
  outcome.time = running.time;
  outcome.device = running.device;
  outcome.exitCode = EXIT_FAILED;
  outcome.result = "not-started";
  outcome.message = "open device fail!";
  outcome.reason = error;
  outcome.seconds = SecondsSince(running.started);
  return outcome;
}

void FlashSession::Report(const FlashOutcome& outcome, bool alone) {
  Print(outcome, alone);
  Record(outcome);
}

void FlashSession::Print(const FlashOutcome& outcome, bool alone) {
  // Alone, the result is the program's own text; the reason follows on stderr.
  m_output.Outcome(OutcomeToJson(outcome, m_package, m_tags),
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
  if (!m_record.Append(OutcomeToJson(outcome, m_package, m_tags), error)) {
    m_recordFailed = true;
    m_output.Error(EXIT_FAILED, "cannot write the record file", error);
  }
}

int FlashSession::StopExitCode() const {
  const int code = m_signals != nullptr ? m_signals->ExitCode() : 0;
  return code != 0 ? code : (Interrupted() ? EXIT_INTERRUPTED : 0);
}

int FlashSession::Summary(const std::vector<FlashOutcome>& outcomes, bool station) {
  std::vector<std::string> failed;
  for (const FlashOutcome& o : outcomes) {
    if (!o.ok) failed.push_back(o.device.path);
  }
  return Summary(outcomes.size() - failed.size(), failed, station);
}

int FlashSession::Summary(std::size_t ok, const std::vector<std::string>& failed, bool station) {
  const bool interrupted = Interrupted();
  int exitCode = failed.empty() ? EXIT_OK : EXIT_FAILED;
  if (m_recordFailed && exitCode == EXIT_OK) exitCode = EXIT_FAILED;
  if (interrupted) {
    // A station ends only when asked to; a set of devices ends when their runs do, and a
    // termination or a hang-up is still told to whoever sent it.
    const int stopCode = StopExitCode();
    if (station || stopCode != EXIT_INTERRUPTED || ok + failed.size() == 0) exitCode = stopCode;
  }

  Json json = JsonEvent("summary");
  json["ok"] = ok;
  json["failed"] = failed.size();
  json["failed_devices"] = failed;
  json["interrupted"] = interrupted;
  json["exit_code"] = exitCode;
  std::string text = std::to_string(ok) + " ok, " + std::to_string(failed.size()) + " failed";
  if (!failed.empty()) {
    text += ":";
    for (const std::string& path : failed) text += " " + path;
  }
  if (interrupted) text += StoppedBy(StopExitCode());
  m_output.Outcome(json, text);
  return exitCode;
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

void FlashSession::WatchRuns(DeviceRuns* runs) {
  std::lock_guard guard(m_watchLock);
  m_runs = runs;
}

void FlashSession::Abort(std::size_t ok, std::vector<std::string> failed,
                         const std::vector<RunningDevice>& running, bool alone) {
  WatchRuns(nullptr);
  m_output.RawErr("\n");
  for (const RunningDevice& device : running) {
    FlashOutcome outcome = NotStarted(device, {});
    outcome.exitCode = EXIT_INTERRUPTED;
    outcome.result = "interrupted";
    outcome.message = "interrupted";
    outcome.reason =
        "aborted by Ctrl-C during the upgrade; the device is partly written and will not start its "
        "firmware until it is flashed again";
    Report(outcome, alone);
    failed.push_back(device.device.path);
  }
  if (!alone) Summary(ok, failed, true);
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
  std::vector<RunningDevice> started(devices.size());
  std::vector<std::size_t> deviceOfRun;
  const bool alone = devices.size() == 1;

  std::vector<ProgressBoard::Row> rows;
  for (const DeviceIdentity& device : devices) rows.push_back({device.path, device.serial});
  ProgressBoard board(m_progressStyle, std::move(rows), m_output.GetConsole().errColumns);

  DeviceRuns runs(m_packageObject);
  WatchRuns(&runs);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    started[i] = {devices[i], UtcTimestamp(), Clock::now()};
    RecordStarted(started[i]);
    std::string error;
    const auto run = runs.Start(devices[i].path, error);
    if (!run) {
      outcomes[i] = NotStarted(started[i], error);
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
      m_output.RawErr(board.Close());
      if (event.value >= 2) {
        std::size_t ok = 0;
        std::vector<std::string> failed;
        std::vector<RunningDevice> running;
        for (std::size_t i = 0; i < devices.size(); ++i) {
          if (!done[i]) {
            running.push_back(started[i]);
          } else if (outcomes[i].ok) {
            ++ok;
          } else {
            failed.push_back(devices[i].path);
          }
        }
        Abort(ok, std::move(failed), running, alone);
      }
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
    if (event.type < 0) continue;
    const std::size_t i = deviceOfRun.at(event.run);
    if (event.type == UPGRADE_MSG_PROGRESS) {
      m_output.RawErr(board.Update(i, event.value));
      continue;
    }
    if (!IsFinalEvent(event.type)) continue;
    FlashOutcome outcome = Ended(started[i], runs.TakeOutcome(event.run));
    done[i] = true;
    // Alone on a terminal, the result line follows the bar; the bar's row does not repeat it.
    m_output.RawErr(board.Finish(i, alone ? std::string() : outcome.message));
    Record(outcome);
    // Live lines are redrawn in place: results printed among them would be overwritten.
    if (m_progressStyle != ProgressStyle::Live) Print(outcome, alone);
    outcomes[i] = std::move(outcome);
  }
  WatchRuns(nullptr);
  m_output.RawErr(board.Close());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (m_progressStyle == ProgressStyle::Live || outcomes[i].result == "not-started")
      Print(outcomes[i], alone);
  }
  return outcomes;
}

}  // namespace velora::cli
