#include "cli/flash/FlashSession.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/common/Commands.h"
#include "cli/common/Interrupts.h"
#include "cli/common/JsonEvents.h"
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

RunningDevice FlashSession::Begin(const DeviceIdentity& device) {
  return {device, UtcTimestamp(), m_runIds.Next(), Clock::now()};
}

SystemFile::Append FlashSession::Append(const station::RecordLine& line, bool stoppable) {
  std::string error;
  switch (m_record.Follow(error)) {
    case RecordFile::Place::Same: break;
    case RecordFile::Place::Reopened: {
      Json warning = JsonEvent("warning");
      warning["kind"] = "record-reopened";
      warning["file"] = m_record.Path();
      warning["message"] =
          "the record file was deleted or renamed; it is opened again by its name, and the "
          "lines written before are no longer in it";
      m_output.Warning(warning, m_record.Path() + ": " + warning["message"].get<std::string>());
      break;
    }
    case RecordFile::Place::Lost:
      m_recordFailed = true;
      m_output.Error(
          EXIT_FAILED, "cannot write the record file",
          m_record.Path() + " was deleted or renamed and cannot be opened again: " + error);
      return SystemFile::Append::Failed;
  }
  const auto appended =
      m_record.Append(line, error, [this, stoppable] { return stoppable && Interrupted(); });
  if (appended == SystemFile::Append::Failed) {
    m_recordFailed = true;
    m_output.Error(EXIT_FAILED, "cannot write the record file", error);
  }
  return appended;
}

FlashSession::StartLine FlashSession::RecordStarted(const RunningDevice& running) {
  if (m_recordRefused) return StartLine::Refused;
  if (Interrupted()) return StartLine::Stopped;
  if (m_record.Path().empty()) return StartLine::Written;  // no record
  switch (
      Append(StartedLine(running.time, running.runId, running.device, m_package, m_tags), true)) {
    case SystemFile::Append::Written: break;
    case SystemFile::Append::Stopped: return StartLine::Stopped;
    case SystemFile::Append::Failed:
      // A board flashed without its line is a board the record does not hold.
      m_recordRefused = true;
      m_output.Note(
          "no more boards are taken: a board is never flashed without its line in "
          "the record");
      return StartLine::Refused;
  }
  // The append may have been slow (another station's turn, a slow disk): a request to stop
  // that came meanwhile is honoured before the board is touched.
  return Interrupted() ? StartLine::StoppedAfter : StartLine::Written;
}

FlashOutcome FlashSession::Untouched(const RunningDevice& running, bool recordRefused) const {
  FlashOutcome outcome = NotStarted(running, {});
  if (recordRefused) {
    outcome.reason =
        "not flashed: the record file cannot be written, and a board is never flashed without its "
        "line in the record";
  } else {
    outcome.exitCode = EXIT_INTERRUPTED;
    outcome.reason = "not flashed: a request to stop came before the device was touched";
  }
  outcome.message = "not started";
  return outcome;
}

FlashOutcome FlashSession::Ended(const RunningDevice& running, const RunOutcome& run) const {
  FlashOutcome outcome = FlashOutcomeOf(running.device, run);
  outcome.time = running.time;
  outcome.runId = running.runId;
  outcome.seconds = SecondsSince(running.started);
  return outcome;
}

FlashOutcome FlashSession::NotStarted(const RunningDevice& running,
                                      const std::string& error) const {
  FlashOutcome outcome;
  outcome.time = running.time;
  outcome.runId = running.runId;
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
  if (m_record.Path().empty()) return;
  // A result is written even after a request to stop: it waits for its turn.
  Append(ResultLine(outcome, m_package, m_tags), false);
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
    started[i] = Begin(devices[i]);
    const StartLine line = RecordStarted(started[i]);
    if (line != StartLine::Written) {
      // The device is left as it is; only a started line written needs its result.
      outcomes[i] = Untouched(started[i], line == StartLine::Refused);
      done[i] = true;
      if (line == StartLine::StoppedAfter) Record(outcomes[i]);
      continue;
    }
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
    if (event.kind == RunEvent::Kind::Stop) {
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
    if (event.kind != RunEvent::Kind::Run) continue;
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
