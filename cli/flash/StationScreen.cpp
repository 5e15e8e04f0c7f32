/*
 * Translates the events of a station::Station into terminal output, while the station itself
 * decides which boards to take. Run hands over the options, registers this object as observer and
 * blocks until the station ends; OnEvent then updates one row per socket, prints notes and
 * results, and redraws when the station reports that it has settled. Rows are stored by socket
 * number, but identity, running state and totals are read from the station at drawing time. Output
 * that goes above the live view first clears it, and the next draw puts it back below.
 */
#include "cli/flash/StationScreen.h"

namespace velora::cli {
namespace {

using namespace std::chrono_literals;

// How often the terminal view is redrawn at most for progress alone, and at least (the
// clock and the rates move while nothing happens).
constexpr auto FASTEST_REDRAW = 100ms;
constexpr auto SLOWEST_REDRAW = 1s;

}  // namespace

StationScreen::StationScreen(FlashSession& session, discovery::DeviceDiscovery& discovery,
                             StationOptions options)
    : m_session(session),
      m_output(session.GetOutput()),
      m_discovery(discovery),
      m_options(std::move(options)),
      m_view(m_output.GetConsole().errColumns, m_options.colour, session.Package().size),
      m_board(session.Style() == ProgressStyle::Live ? ProgressStyle::Hidden : session.Style(),
              {}) {}

int StationScreen::Run() {
  station::StationSetup setup = m_session.Setup();
  setup.discovery = &m_discovery;
  setup.serial = m_options.serial;
  setup.parallel = m_options.parallel;
  setup.count = m_options.count;
  if (m_session.Style() == ProgressStyle::Live)
    setup.tick = std::chrono::duration_cast<std::chrono::milliseconds>(SLOWEST_REDRAW);
  station::Station station(std::move(setup), *this);
  // Must be set before station.Run, because OnEvent and Draw reach the station through this
  // pointer. It is cleared only after the last Draw, as the station is a local of this method.
  m_station = &station;
  m_session.WatchStation(&station);
  station.Run();
  m_session.WatchStation(nullptr);
  Draw(true);
  m_output.RawErr(m_view.Close());
  m_station = nullptr;
  return m_session.Summary(station.Ok(), station.Failed(), true);
}

void StationScreen::OnEvent(const station::StationEvent& event) {
  using Kind = station::StationEvent::Kind;
  // The record may warn or fail: on a terminal its line goes above the view, drawn again below.
  if (m_session.PresentRecordEvent(event)) return;
  // Events that the session has presented itself do not get this far.
  const station::Station& station = *m_station;
  switch (event.kind) {
    case Kind::SocketAdded: {
      const DeviceIdentity& device = station.At(event.socket).device;
      SocketRow row;
      row.path = device.path;
      // Relies on sockets being announced in rising order: resizing for a lower number later would
      // cut off the rows above it. The same holds for m_progressRows.
      m_rows.resize(event.socket + 1);
      m_rows[event.socket] = row;
      m_progressRows.resize(event.socket + 1);
      m_progressRows[event.socket] = m_board.AddRow({device.path, device.serial});
      break;
    }
    case Kind::BoardLeft: m_rows.at(event.socket).state = SocketRow::State::Waiting; break;
    case Kind::ListFailed:
      m_output.Note("the devices present cannot be listed; trying again");
      break;
    case Kind::Waiting:
      if (m_session.Style() != ProgressStyle::Live)
        m_output.Note("waiting for a device (Ctrl-C ends)...");
      break;
    case Kind::Taking:
      // Clears the view before the board's start is recorded, so that a warning does not land in
      // the middle of it.
      m_output.RawErr(m_view.Clear());
      m_lastDraw = {};
      break;
    case Kind::RunStarted: {
      SocketRow& row = m_rows.at(event.socket);
      // Wipes what the previous board in this socket left behind, so its percentage or failure
      // text does not show for the new one.
      row.state = SocketRow::State::Starting;
      row.percent = 0;
      row.phase = {};
      row.text.clear();
      m_board.Restart(m_progressRows.at(event.socket), station.At(event.socket).device.serial);
      break;
    }
    case Kind::RunProgress: {
      SocketRow& row = m_rows.at(event.socket);
      row.state = SocketRow::State::Flashing;
      row.percent = event.percent;
      row.phase = event.phase;
      m_output.RawErr(m_board.Update(m_progressRows.at(event.socket), event.percent));
      break;
    }
    case Kind::RunEnded: {
      // The outcome is built from the station's result line, the same conversion FlashOutcomeOf
      // uses.
      const FlashOutcome outcome = OutcomeOfLine(*event.result);
      SocketRow& row = m_rows.at(event.socket);
      row.state = outcome.ok ? SocketRow::State::Ok : SocketRow::State::Failed;
      row.seconds = outcome.seconds;
      row.text = outcome.ok ? outcome.message : outcome.message + " " + outcome.reason;
      // On a terminal each result line goes above the view, which is drawn again below it.
      m_output.RawErr(m_view.Clear());
      m_session.Print(outcome, false);
      m_lastDraw = {};
      break;
    }
    case Kind::StopRequested:
      if (event.running > 0) {
        m_output.RawErr(m_view.Close());
        m_output.Note(
            "stopping: no new board is taken; the boards in progress are finished (Ctrl-C "
            "again abandons them half-written)");
      }
      break;
    case Kind::Abandoned: {
      m_output.RawErr(m_view.Close());
      // Passes on the totals so far together with the boards given up in mid-run.
      m_session.Abandon(station.Ok(), station.Failed(), event.abandoned, false);
      break;
    }
    // When only progress came in, the draw may be skipped by the rate limit; anything else is
    // drawn at once.
    case Kind::Settled: Draw(!event.progressOnly); break;
    default: break;
  }
}

void StationScreen::Draw(bool force) {
  if (m_session.Style() != ProgressStyle::Live) return;
  const auto now = Clock::now();
  if (!force && now - m_lastDraw < FASTEST_REDRAW) return;
  m_lastDraw = now;
  std::vector<SocketRow> rows;
  // Rows appear in key order, not in the order the sockets were found: if socket 1 sorts before
  // socket 0, its row is drawn first.
  for (const std::size_t socket : m_station->InKeyOrder()) {
    const station::Station::Socket& state = m_station->At(socket);
    // Works on a copy, so the stored row keeps the duration set when its run ended. The running
    // time overrides it only while a run is active.
    SocketRow row = m_rows.at(socket);
    row.serial = state.device.serial;
    if (state.running) row.seconds = std::chrono::duration<double>(now - state.run.started).count();
    rows.push_back(std::move(row));
  }
  const StationTotals totals{m_station->Ok(), m_station->Failed().size(),
                             std::chrono::duration<double>(now - m_started).count()};
  m_output.RawErr(m_view.Draw(rows, totals));
}

}  // namespace velora::cli
