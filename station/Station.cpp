/*
 * Runs the loop that takes boards from sockets, flashes them and tells the observer about each
 * step. The sockets are either a fixed list, each taken once, or those a discovery lists, taken
 * again when a new board arrives. Run waits for one event at a time; device listings and finished
 * runs lead to StartWaitingBoards, which calls Take for the free sockets. Take has the started
 * line written before it starts the run, and Finish writes the result line. After a first stop
 * request the loop goes on until the runs have ended; a second leaves it at once through Abandon.
 */
#include "station/Station.h"

#include "station/RunResult.h"

#include "station/DeviceKey.h"
#include "station/DeviceWatcher.h"
#include "station/UtcTime.h"

namespace velora::station {

// The parameter has been moved from by the time m_runs is built, so the package is read from
// m_setup, which must therefore be declared before m_runs.
Station::Station(StationSetup setup, StationObserver& observer)
    : m_setup(std::move(setup)), m_observer(observer), m_runs(m_setup.package) {
  for (const DeviceIdentity& device : m_setup.fixed) {
    Place place;
    place.state.device = device;
    place.state.present = true;
    m_sockets.push_back(std::move(place));
  }
}

// Raises m_stops to count and never lowers it, also when calls overlap: a failed exchange reloads
// `before` and the loop tries again. With 1 stored, another call with 1 returns early and a call
// with 2 goes through.
void Station::RequestStop(int count) {
  int before = m_stops.load();
  while (before < count && !m_stops.compare_exchange_weak(before, count)) {
  }
  if (before >= count) return;  // told already
  m_runs.Interrupt(count);
  if (m_setup.discovery != nullptr && !Fixed()) m_setup.discovery->Wake();
}

std::vector<std::size_t> Station::InKeyOrder() const {
  std::vector<std::size_t> order;
  if (Fixed()) {
    for (std::size_t i = 0; i < m_sockets.size(); ++i) order.push_back(i);
  } else {
    for (const auto& [key, socket] : m_keys) order.push_back(socket);
  }
  return order;
}

// A count of 0 sets no limit. With a count of 5 the station stops accepting at the fifth board
// taken, whether or not that one succeeds.
bool Station::Accepting() const {
  return m_stops.load() == 0 && !m_recordRefused && (m_setup.count == 0 || m_taken < m_setup.count);
}

// Fixed sockets must all have been taken, even after a stop, because each owes a result. A watched
// station ends once it accepts no more boards and nothing runs.
bool Station::Ended() const {
  if (m_runs.Running() > 0) return false;
  if (!Fixed()) return !Accepting();
  for (const Place& place : m_sockets) {
    if (!place.taken) return false;
  }
  return true;
}

bool Station::Recording() const {
  return m_setup.record != nullptr && !m_setup.record->Path().empty();
}

void Station::Emit(StationEvent event) {
  m_observer.OnEvent(event);
}

Station::Ending Station::Run() {
  // Neither fixed sockets nor a discovery to watch: there is no socket to take a board from.
  if (!Fixed() && m_setup.discovery == nullptr) return Ending::Finished;
  std::optional<DeviceWatcher> watcher;
  if (Fixed()) {
    StartWaitingBoards();
  } else {
    watcher.emplace(*m_setup.discovery, m_runs);
  }
  // Without a tick the wait still ends after an hour, but that merely goes round the loop and
  // sends the observer nothing.
  const auto wait =
      m_setup.tick.count() > 0 ? m_setup.tick : std::chrono::milliseconds(std::chrono::hours(1));
  while (!Ended()) {
    const auto event = m_runs.NextWithin(wait);
    if (!event) {
      if (m_setup.tick.count() > 0) Emit({});
      continue;
    }
    if (event->kind == RunEvent::Kind::Devices && watcher) {
      bool failed = false;
      if (auto listing = watcher->Take(failed)) OnDevices(listing->present, listing->departed);
      // Reported when listing starts to fail, and not again until a listing has worked in between.
      if (failed && !m_listFailed) {
        StationEvent listFailed;
        listFailed.kind = StationEvent::Kind::ListFailed;
        Emit(std::move(listFailed));
      }
      m_listFailed = failed;
    } else if (event->kind == RunEvent::Kind::Stop) {
      if (event->value >= 2) {
        Abandon();
        return Ending::Abandoned;
      }
      StationEvent stop;
      stop.kind = StationEvent::Kind::StopRequested;
      stop.count = event->value;
      stop.running = m_runs.Running();
      Emit(std::move(stop));
    } else if (event->kind == RunEvent::Kind::Run) {
      OnRunEvent(*event);
    }
    StationEvent settled;
    settled.progressOnly = event->IsRun(UPGRADE_MSG_PROGRESS);
    Emit(std::move(settled));
  }
  return Ending::Finished;
}

void Station::OnDevices(const std::vector<discovery::DeviceInterface>& present,
                        const std::set<std::wstring>& departed) {
  // Departures are applied first: a board that left and came back may stand in both lists, and
  // clearing mustLeave lets StartWaitingBoards take what is there now.
  for (const std::wstring& key : departed) {
    if (const auto found = m_keys.find(key); found != m_keys.end())
      m_sockets[found->second].mustLeave = false;
  }
  std::set<std::wstring> listed;
  for (const discovery::DeviceInterface& entry : present) {
    DeviceIdentity identity = IdentityOf(entry);
    // A device with another serial gets no socket. Since its key is not put in `listed`, a known
    // socket that now shows one counts as empty below.
    if (!m_setup.serial.empty() && !SameSerial(identity.serial, m_setup.serial)) continue;
    const std::wstring key = DeviceKey(entry.path);
    listed.insert(key);
    const auto [found, added] = m_keys.try_emplace(key, m_sockets.size());
    if (added) {
      m_sockets.emplace_back();
      m_sockets.back().state.device = identity;
      StationEvent event;
      event.kind = StationEvent::Kind::SocketAdded;
      event.socket = found->second;
      Emit(std::move(event));
    }
    Place& place = m_sockets[found->second];
    if (!place.run) place.state.device = identity;
    place.listedAddress = entry.address;
    place.state.present = true;
  }
  for (const auto& [key, socket] : m_keys) {
    if (listed.count(key) != 0) continue;
    Place& place = m_sockets[socket];
    place.state.present = false;
    place.mustLeave = false;  // the departure: whatever comes next is a new board
    if (place.run) continue;
    StationEvent event;
    event.kind = StationEvent::Kind::BoardLeft;
    event.socket = socket;
    Emit(std::move(event));
  }
  StartWaitingBoards();
}

void Station::StartWaitingBoards() {
  for (const std::size_t socket : InKeyOrder()) {
    // Checked again for each socket, as Take raises m_taken and may lead to m_recordRefused. Fixed
    // sockets go on regardless, so that each gets its result.
    if (!Fixed() && !Accepting()) break;
    if (m_setup.parallel != 0 && m_runs.Running() >= m_setup.parallel) break;
    const Place& place = m_sockets[socket];
    if (!place.state.present || place.run) continue;
    if (Fixed()) {
      if (place.taken) continue;
    } else {
      // Where the bus tells connections apart, a new address is a new board even if its
      // departure fell between two listings.
      const bool reconnected =
          place.address != 0 && place.listedAddress != 0 && place.listedAddress != place.address;
      if (place.mustLeave && !reconnected) continue;
    }
    Take(socket);
  }
  // Announced once per idle period: m_announced is cleared when the next board is taken.
  if (!Fixed() && m_runs.Running() == 0 && Accepting() && !m_announced) {
    StationEvent waiting;
    waiting.kind = StationEvent::Kind::Waiting;
    Emit(std::move(waiting));
    m_announced = true;
  }
}

void Station::Take(std::size_t socket) {
  {
    StationEvent taking;
    taking.kind = StationEvent::Kind::Taking;
    taking.socket = socket;
    Emit(std::move(taking));
  }
  Place& place = m_sockets[socket];
  StartedRun run{place.state.device, UtcTimestamp(), m_runIds.Next(),
                 std::chrono::steady_clock::now()};
  // Set before the record is asked, so that a fixed socket whose line is refused still counts as
  // done in Ended().
  place.taken = true;
  // No line in the record, no board touched.
  const StartLine line = RecordStarted(run);
  if (line == StartLine::Refused || line == StartLine::Stopped) {
    // A fixed socket owes its result all the same; a watched one was simply not taken.
    if (Fixed()) {
      place.state.run = std::move(run);
      RunEnding untouched;
      untouched.kind = RunEnding::Kind::Untouched;
      untouched.recordRefused = line == StartLine::Refused;
      Finish(socket, untouched, false);
    }
    return;
  }
  place.mustLeave = true;
  place.address = place.listedAddress;
  ++m_taken;
  m_announced = false;
  place.state.run = std::move(run);
  place.state.running = true;
  {
    StationEvent started;
    started.kind = StationEvent::Kind::RunStarted;
    started.socket = socket;
    Emit(std::move(started));
  }
  // The started line is in the record already, so the result is recorded too; without it the run
  // would read as cut off.
  if (line == StartLine::StoppedAfter) {
    RunEnding untouched;
    untouched.kind = RunEnding::Kind::Untouched;
    Finish(socket, untouched, true);
    return;
  }
  RunEnding notStarted;
  notStarted.kind = RunEnding::Kind::NotStarted;
  const auto started = m_runs.Start(place.state.device.path, notStarted.error);
  if (!started) {
    Finish(socket, notStarted, true);
    return;
  }
  place.run = *started;
  m_socketOfRun[*started] = socket;
}

void Station::OnRunEvent(const RunEvent& event) {
  const auto found = m_socketOfRun.find(event.run);
  if (found == m_socketOfRun.end()) return;
  const std::size_t socket = found->second;
  if (event.IsRun(UPGRADE_MSG_PROGRESS)) {
    StationEvent progress;
    progress.kind = StationEvent::Kind::RunProgress;
    progress.socket = socket;
    progress.percent = event.value;
    progress.phase = event.phase;
    Emit(std::move(progress));
    return;
  }
  if (!DeviceRuns::IsFinal(event.type)) return;
  // The run is taken off the socket before StartWaitingBoards, which would otherwise pass over the
  // socket as busy.
  m_socketOfRun.erase(found);
  m_sockets[socket].run.reset();
  const RunOutcome outcome = m_runs.TakeOutcome(event.run);
  RunEnding ran;
  ran.run = &outcome;
  Finish(socket, ran, true);
  StartWaitingBoards();
}

void Station::Finish(std::size_t socket, const RunEnding& ending, bool record) {
  Place& place = m_sockets[socket];
  const RecordLine line =
      ResultLineOf(place.state.run, ending, m_setup.packageIdentity, m_setup.tags);
  // A result is written even after a request to stop: it waits for its turn.
  if (record && Recording()) Append(line, false);
  place.state.running = false;
  if (line.ok) {
    ++m_ok;
  } else {
    m_failed.push_back(line.device.path);
  }
  StationEvent ended;
  ended.kind = StationEvent::Kind::RunEnded;
  ended.socket = socket;
  // Points to a local line, so the observer must copy what it wants to keep beyond the call.
  ended.result = &line;
  ended.ending = ending.kind;
  Emit(std::move(ended));
}

void Station::Abandon() {
  StationEvent abandoned;
  abandoned.kind = StationEvent::Kind::Abandoned;
  for (const std::size_t socket : InKeyOrder()) {
    const Place& place = m_sockets[socket];
    // The runs are not waited for, so each one still in progress gets its interrupted line here.
    if (!place.run) continue;
    RunEnding interrupted;
    interrupted.kind = RunEnding::Kind::Interrupted;
    RecordLine line =
        ResultLineOf(place.state.run, interrupted, m_setup.packageIdentity, m_setup.tags);
    if (Recording()) Append(line, false);
    abandoned.abandoned.push_back(std::move(line));
  }
  Emit(std::move(abandoned));
}

Station::StartLine Station::RecordStarted(const StartedRun& run) {
  // Once refused, the record is not tried again for a new board, and Accepting() stays false.
  if (m_recordRefused) return StartLine::Refused;
  if (m_stops.load() > 0) return StartLine::Stopped;
  // Without a record file nothing is written, yet Written is the answer that lets the run go on.
  if (!Recording()) return StartLine::Written;
  RecordLine line;
  line.event = RecordLine::Event::Started;
  line.time = run.time;
  line.runId = run.runId;
  line.device = run.device;
  line.package = m_setup.packageIdentity;
  line.tags = m_setup.tags;
  switch (Append(line, true)) {
    case base::SystemFile::Append::Written: break;
    case base::SystemFile::Append::Stopped: return StartLine::Stopped;
    case base::SystemFile::Append::Failed: {
      // A board flashed without its line is a board the record does not hold.
      m_recordRefused = true;
      StationEvent refused;
      refused.kind = StationEvent::Kind::RecordRefused;
      Emit(std::move(refused));
      return StartLine::Refused;
    }
  }
  // The append may have been slow (another station's turn, a slow disk): a request to stop
  // that came meanwhile is honoured before the board is touched.
  return m_stops.load() > 0 ? StartLine::StoppedAfter : StartLine::Written;
}

base::SystemFile::Append Station::Append(const RecordLine& line, bool stoppable) {
  RecordFile& record = *m_setup.record;
  std::string error;
  // A lost file ends the attempt before the line is tried; after a reopening the line is appended
  // as usual.
  switch (record.Follow(error)) {
    case RecordFile::Place::Same: break;
    case RecordFile::Place::Reopened: {
      StationEvent reopened;
      reopened.kind = StationEvent::Kind::RecordReopened;
      reopened.text = record.Path();
      Emit(std::move(reopened));
      break;
    }
    case RecordFile::Place::Lost: {
      m_recordFailed = true;
      StationEvent failed;
      failed.kind = StationEvent::Kind::RecordFailed;
      failed.text = record.Path() + " was deleted or renamed and cannot be opened again: " + error;
      Emit(std::move(failed));
      return base::SystemFile::Append::Failed;
    }
  }
  // For a result line the callback answers false whatever m_stops holds, so a stop request cannot
  // show through it. Stopped is not a failure and sends no event.
  const auto appended =
      record.Append(line, error, [this, stoppable] { return stoppable && m_stops.load() > 0; });
  if (appended == base::SystemFile::Append::Failed) {
    m_recordFailed = true;
    StationEvent failed;
    failed.kind = StationEvent::Kind::RecordFailed;
    failed.text = error;
    Emit(std::move(failed));
  }
  return appended;
}

}  // namespace velora::station
