/*
 * Keeps a table of sockets keyed by device path and turns device listings, run events and stop
 * requests, taken one at a time from m_runs, into started runs, recorded results and redraws. A
 * listing updates which sockets hold a board, then starts runs where a new board waits and the
 * limits allow. A run's final event leads back to its socket, records and prints the result, and
 * frees a slot for the next waiting board. The loop ends once no more boards may be taken and no
 * run is left, so a stop request lets the boards in progress finish.
 */
#include "cli/flash/Station.h"

#include "cli/devices/DeviceChoice.h"
#include "cli/flash/DeviceWatcher.h"
#include "cli/flash/UpgradeEvents.h"
#include "station/DeviceKey.h"

namespace velora::cli {
namespace {

using namespace std::chrono_literals;

// How often the terminal view is redrawn at most for progress alone, and at least (the
// clock and the rates move while nothing happens).
constexpr auto FASTEST_REDRAW = 100ms;
constexpr auto SLOWEST_REDRAW = 1s;

}  // namespace

// In the live style the progress board is hidden, because the view already shows progress and both
// write to stderr.
Station::Station(FlashSession& session, discovery::DeviceDiscovery& discovery,
                 StationOptions options)
    : m_session(session),
      m_output(session.GetOutput()),
      m_discovery(discovery),
      m_options(std::move(options)),
      m_runs(session.PackageObject()),
      m_view(m_output.GetConsole().errColumns, m_options.colour, session.Package().size),
      m_board(session.Style() == ProgressStyle::Live ? ProgressStyle::Hidden : session.Style(),
              {}) {}

// m_taken also counts boards whose run could not start: with a count of 3, two flashed boards and
// one failed start end the intake.
bool Station::Accepting() const {
  return !m_session.Interrupted() && m_session.TakesBoards() &&
         (m_options.count == 0 || m_taken < m_options.count);
}

bool Station::Ended() const {
  return !Accepting() && m_runs.Running() == 0;
}

int Station::Run() {
  m_session.WatchRuns(&m_runs);
  {
    DeviceWatcher watcher(m_discovery, m_runs);
    const bool live = m_session.Style() == ProgressStyle::Live;
    while (!Ended()) {
      // A timeout yields no event and only redraws. Without a live view Draw does nothing, so the
      // hourly wake-up just goes round the loop again.
      const auto event = m_runs.NextWithin(live ? std::chrono::milliseconds(SLOWEST_REDRAW)
                                                : std::chrono::milliseconds(std::chrono::hours(1)));
      if (!event) {
        Draw(true);
        continue;
      }
      if (event->kind == RunEvent::Kind::Devices) {
        bool failed = false;
        if (auto listing = watcher.Take(failed)) OnDevices(listing->present, listing->departed);
        // Noted once per streak of failures: m_listFailed remembers the last result, and a listing
        // that works arms the note again.
        if (failed && !m_listFailed) {
          m_output.Note("the devices present cannot be listed; trying again");
        }
        m_listFailed = failed;
      } else if (event->kind == RunEvent::Kind::Stop) {
        // The second stop request does not return from Abort, so the note below belongs to the
        // first one.
        if (event->value >= 2) Abort();
        if (m_runs.Running() > 0) {
          m_output.RawErr(m_view.Close());
          m_output.Note(
              "stopping: no new board is taken; the boards in progress are finished (Ctrl-C "
              "again abandons them half-written)");
        }
      } else {
        OnRunEvent(*event);
      }
      // Progress events may come quickly and are held to the fastest redraw rate; other events
      // show at once.
      Draw(!event->IsRun(UPGRADE_MSG_PROGRESS));
    }
  }
  // The session must not keep pointing at m_runs, which goes away with this object.
  m_session.WatchRuns(nullptr);
  Draw(true);
  m_output.RawErr(m_view.Close());
  return m_session.Summary(m_ok, m_failedSockets, true);
}

void Station::OnDevices(const std::vector<discovery::DeviceInterface>& present,
                        const std::set<std::wstring>& departed) {
  // Departures are applied before the listing: a board swapped between two listings is in both
  // sets, and its socket must be free to start again although it never looked empty.
  for (const std::wstring& key : departed) {
    if (const auto found = m_sockets.find(key); found != m_sockets.end())
      found->second.mustLeave = false;
  }
  std::set<std::wstring> listed;
  for (const discovery::DeviceInterface& entry : present) {
    DeviceIdentity identity = IdentityOf(entry);
    if (!m_options.serial.empty() && !SameSerial(identity.serial, m_options.serial)) continue;
    const std::wstring key = station::DeviceKey(entry.path);
    listed.insert(key);
    // Sockets are added but never erased, so the progress row stays tied to its path and
    // references into the map stay valid while runs come and go.
    auto [found, added] = m_sockets.try_emplace(key);
    Socket& socket = found->second;
    if (added) {
      socket.row.path = identity.path;
      socket.progressRow = m_board.AddRow({identity.path, identity.serial});
    }
    // While a run is active the socket keeps the identity of the board being flashed, so its
    // result is not reported under another board's serial.
    if (!socket.run) {
      socket.device = identity;
      socket.row.serial = identity.serial;
    }
    socket.listedAddress = entry.address;
    socket.present = true;
  }
  for (auto& [key, socket] : m_sockets) {
    if (listed.count(key) != 0) continue;
    socket.present = false;
    socket.mustLeave = false;  // the departure: whatever comes next is a new board
    if (!socket.run) socket.row.state = SocketRow::State::Waiting;
  }
  StartWaitingBoards();
}

void Station::StartWaitingBoards() {
  for (auto& [key, socket] : m_sockets) {
    // Both limits are checked again for each socket, since every Start may use up the count or a
    // parallel slot.
    if (!Accepting()) break;
    if (m_options.parallel != 0 && m_runs.Running() >= m_options.parallel) break;
    if (!socket.present || socket.run) continue;
    // Where the bus tells connections apart, a new address is a new board even if its
    // departure fell between two listings.
    const bool reconnected =
        socket.address != 0 && socket.listedAddress != 0 && socket.listedAddress != socket.address;
    // Example: a board taken at address 5 and now listed at 7 counts as reconnected and starts. If
    // either address is 0 nothing can be concluded, and a departure is required.
    if (socket.mustLeave && !reconnected) continue;
    Start(key, socket);
  }
  // Said once per idle spell: Start clears m_announced when it takes a board.
  if (m_runs.Running() == 0 && Accepting() && !m_announced &&
      m_session.Style() != ProgressStyle::Live) {
    m_output.Note("waiting for a device (Ctrl-C ends)...");
    m_announced = true;
  }
}

void Station::Start(const std::wstring& key, Socket& socket) {
  RunningDevice running = m_session.Begin(socket.device);
  // The record may warn or fail: on a terminal its line goes above the view, drawn again below.
  m_output.RawErr(m_view.Clear());
  m_lastDraw = {};
  // No line in the record, no board touched: the station then takes no more boards.
  const auto line = m_session.RecordStarted(running);
  if (line == FlashSession::StartLine::Refused || line == FlashSession::StartLine::Stopped) return;
  // From here the board counts as taken even if its run fails to start, so it is not tried again
  // until it departs or reconnects. The returns above leave the socket as it was.
  socket.mustLeave = true;
  socket.address = socket.listedAddress;
  ++m_taken;
  m_announced = false;
  socket.running = std::move(running);
  socket.row.state = SocketRow::State::Starting;
  socket.row.percent = 0;
  socket.row.phase = {};
  socket.row.text.clear();
  m_board.Restart(socket.progressRow, socket.device.serial);
  // The start is already in the record but a stop came in, so the board gets an outcome without a
  // run.
  if (line == FlashSession::StartLine::StoppedAfter) {
    Finish(socket, m_session.Untouched(socket.running, false));
    return;
  }
  std::string error;
  const auto run = m_runs.Start(socket.device.path, error);
  if (!run) {
    Finish(socket, m_session.NotStarted(socket.running, error));
    return;
  }
  // The run's number is kept both in the socket and in the reverse map; OnRunEvent clears the two
  // together.
  socket.run = *run;
  m_socketOfRun[*run] = key;
}

void Station::OnRunEvent(const RunEvent& event) {
  const auto found = m_socketOfRun.find(event.run);
  // Events of a run that has no socket, such as one already finished, are dropped.
  if (found == m_socketOfRun.end()) return;
  Socket& socket = m_sockets.at(found->second);
  if (event.IsRun(UPGRADE_MSG_PROGRESS)) {
    socket.row.state = SocketRow::State::Flashing;
    socket.row.percent = event.value;
    socket.row.phase = event.phase;
    m_output.RawErr(m_board.Update(socket.progressRow, event.value));
    return;
  }
  if (!IsFinalEvent(event.type)) return;
  // The socket is released before StartWaitingBoards below, which skips sockets with a run. The
  // reference to it stays valid, as it points into m_sockets and not into the erased entry.
  m_socketOfRun.erase(found);
  socket.run.reset();
  Finish(socket, m_session.Ended(socket.running, m_runs.TakeOutcome(event.run)));
  StartWaitingBoards();
}

void Station::Finish(Socket& socket, FlashOutcome outcome) {
  // Recorded before it is printed or counted as ok or failed.
  m_session.Record(outcome);
  socket.row.state = outcome.ok ? SocketRow::State::Ok : SocketRow::State::Failed;
  socket.row.seconds = outcome.seconds;
  socket.row.text = outcome.ok ? outcome.message : outcome.message + " " + outcome.reason;
  if (outcome.ok) {
    ++m_ok;
  } else {
    m_failedSockets.push_back(outcome.device.path);
  }
  // On a terminal each result line goes above the view, which is drawn again below it.
  m_output.RawErr(m_view.Clear());
  m_session.Print(outcome, false);
  // Resetting the time lets the next Draw through even when it is not forced, as the view has just
  // been taken off the screen.
  m_lastDraw = {};
}

void Station::Draw(bool force) {
  if (m_session.Style() != ProgressStyle::Live) return;
  const auto now = Clock::now();
  if (!force && now - m_lastDraw < FASTEST_REDRAW) return;
  m_lastDraw = now;
  std::vector<SocketRow> rows;
  for (auto& [key, socket] : m_sockets) {
    // The time moves only while a run is active; afterwards the duration set by Finish stays.
    if (socket.run)
      socket.row.seconds = std::chrono::duration<double>(now - socket.running.started).count();
    rows.push_back(socket.row);
  }
  const StationTotals totals{m_ok, m_failedSockets.size(),
                             std::chrono::duration<double>(now - m_started).count()};
  m_output.RawErr(m_view.Draw(rows, totals));
}

void Station::Abort() {
  std::vector<RunningDevice> running;
  // Only sockets with an active run are handed over as abandoned; finished ones are already in
  // m_ok or m_failedSockets.
  for (auto& [key, socket] : m_sockets) {
    if (socket.run) running.push_back(socket.running);
  }
  m_output.RawErr(m_view.Close());
  m_session.Abort(m_ok, m_failedSockets, running, false);
}

}  // namespace velora::cli
