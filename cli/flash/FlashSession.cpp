/*
 * Ties the stations of one command to its output, record and stop requests. Setup hands a station
 * the shared package and record; the station's record events and outcomes come back through
 * PresentRecordEvent and Print, and Summary turns the totals into the exit code. Stop requests
 * arrive on another thread through OnInterrupt, which passes them to whichever station or
 * discovery is being watched. The watched pointers are guarded by a lock, while the request count
 * is atomic and can be read without it.
 */
#include "cli/flash/FlashSession.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/common/Commands.h"
#include "cli/common/Interrupts.h"
#include "cli/common/JsonEvents.h"
#include "cli/flash/RunOutcomeText.h"
#include "device/discovery/DeviceDiscovery.h"

namespace velora::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How the summary says that a request to stop ended the command.
std::string StoppedBy(int exitCode) {
  return " (ended by " + std::string(StopRequestName(exitCode)) + ")";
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

station::StationSetup FlashSession::Setup() const {
  station::StationSetup setup;
  setup.package = m_packageObject;
  setup.packageIdentity = m_package;
  setup.tags = m_tags;
  // A pointer to the command's own record, which has to outlive the stations set up with it.
  setup.record = &m_record;
  return setup;
}

bool FlashSession::PresentRecordEvent(const station::StationEvent& event) {
  using Kind = station::StationEvent::Kind;
  switch (event.kind) {
    case Kind::RecordReopened: {
      Json warning = JsonEvent("warning");
      warning["kind"] = "record-reopened";
      warning["file"] = event.text;
      warning["message"] =
          "the record file was deleted or renamed; it is opened again by its name, and the "
          "lines written before are no longer in it";
      m_output.Warning(warning, event.text + ": " + warning["message"].get<std::string>());
      return true;
    }
    case Kind::RecordFailed:
      // Remembered for Summary, which then cannot return success even if every board was flashed.
      m_recordFailed = true;
      m_output.Error(EXIT_FAILED, "cannot write the record file", event.text);
      return true;
    case Kind::RecordRefused:
      m_output.Note(
          "no more boards are taken: a board is never flashed without its line in "
          "the record");
      return true;
    default: return false;
  }
}

void FlashSession::Print(const FlashOutcome& outcome, bool alone) {
  // Alone, the result is the program's own text; the reason follows on stderr.
  m_output.Outcome(OutcomeToJson(outcome, m_package, m_tags),
                   alone ? outcome.message : OutcomeLine(outcome));
  // With --json the reason and warnings are already in the result object, so stderr gets them only
  // in text mode.
  if (alone && !m_output.Json()) {
    std::ostream& err = m_output.GetConsole().err;
    if (!outcome.ok) err << "velora flash: " << outcome.reason << "\n";
    for (const std::string& warning : outcome.warnings)
      err << "velora flash: warning: " << warning << "\n";
    err << std::flush;
  }
}

int FlashSession::StopExitCode() const {
  const int code = m_signals != nullptr ? m_signals->ExitCode() : 0;
  // The watcher's code comes first, as it tells the signals apart; without one, a counted request
  // still gives EXIT_INTERRUPTED, and 0 means that nobody asked to stop.
  return code != 0 ? code : (Interrupted() ? EXIT_INTERRUPTED : 0);
}

int FlashSession::Summary(const std::vector<FlashOutcome>& outcomes, bool station) {
  std::vector<std::string> failed;
  for (const FlashOutcome& o : outcomes) {
    if (!o.ok) failed.push_back(o.device.path);
  }
  return Summary(outcomes.size() - failed.size(), failed, station);
}

// Two boards flashed and one failed give "2 ok, 1 failed: PATH" and EXIT_FAILED, unless a stop
// request replaces the code.
int FlashSession::Summary(std::size_t ok, const std::vector<std::string>& failed, bool station) {
  const bool interrupted = Interrupted();
  int exitCode = failed.empty() ? EXIT_OK : EXIT_FAILED;
  if (m_recordFailed && exitCode == EXIT_OK) exitCode = EXIT_FAILED;
  if (interrupted) {
    // A station ends only when asked to; a set of devices ends when their runs do, and a
    // termination or a hang-up is still told to whoever sent it.
    const int stopCode = StopExitCode();
    // If Ctrl-C comes while a set of two devices finishes well, the code stays EXIT_OK; for a
    // station, or when no device had a result, it becomes the stop code.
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

// The count is stored before the lock is taken, so a station registered at the same moment is told
// either here or by WatchStation. The lock is held during the calls so that neither object can be
// unregistered in the middle of one.
void FlashSession::OnInterrupt(int count) {
  m_interrupts.store(count);
  std::lock_guard guard(m_watchLock);
  if (m_station != nullptr) m_station->RequestStop(count);
  if (m_discovery != nullptr) m_discovery->Wake();
}

void FlashSession::WatchDiscovery(discovery::DeviceDiscovery* discovery) {
  std::lock_guard guard(m_watchLock);
  m_discovery = discovery;
}

// Pass nullptr before the station is destroyed, since OnInterrupt calls it through this pointer. A
// request counted before registration is passed on here, or the new station would never hear of
// it.
void FlashSession::WatchStation(station::Station* station) {
  std::lock_guard guard(m_watchLock);
  m_station = station;
  if (station != nullptr && m_interrupts.load() > 0) station->RequestStop(m_interrupts.load());
}

void FlashSession::Abandon(std::size_t ok, std::vector<std::string> failed,
                           const std::vector<station::RecordLine>& abandoned, bool alone) {
  // Once this returns, no later stop request can reach the station while the last results are
  // printed.
  WatchStation(nullptr);
  m_output.RawErr("\n");
  for (const station::RecordLine& line : abandoned) {
    Print(OutcomeOfLine(line), alone);
    failed.push_back(line.device.path);
  }
  if (!alone) Summary(ok, failed, true);
  // std::_Exit flushes no streams, so anything still buffered would be lost without these calls.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // The runs cannot be stopped and still use the engine: end the process without running
  // destructors under them.
  std::_Exit(EXIT_INTERRUPTED);
}

}  // namespace velora::cli
