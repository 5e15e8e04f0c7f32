/*
 * Runs a station over a fixed list of devices and shows its events. Flash blocks in the station's
 * Run while OnEvent receives progress, results and stop requests, draws them on the board and
 * stores each outcome. A device's position in the list is its socket number, its board row and its
 * index in the outcomes and done flags, so that order must not change during a run.
 */
#include "cli/flash/FixedSetView.h"

#include "cli/common/JsonEvents.h"

namespace velora::cli {
namespace {

std::vector<ProgressBoard::Row> RowsOf(const std::vector<DeviceIdentity>& devices) {
  std::vector<ProgressBoard::Row> rows;
  for (const DeviceIdentity& device : devices) rows.push_back({device.path, device.serial});
  return rows;
}

}  // namespace

// The device list is held by reference and must outlive this view. The board's width is read
// through m_output, which therefore has to stay declared before m_board.
FixedSetView::FixedSetView(FlashSession& session, const std::vector<DeviceIdentity>& devices)
    : m_session(session),
      m_output(session.GetOutput()),
      m_devices(devices),
      m_alone(devices.size() == 1),
      m_board(session.Style(), RowsOf(devices), m_output.GetConsole().errColumns),
      m_outcomes(devices.size()),
      m_done(devices.size(), false) {}

std::vector<FlashOutcome> FixedSetView::Flash() {
  station::StationSetup setup = m_session.Setup();
  setup.fixed = m_devices;
  station::Station station(std::move(setup), *this);
  // The session knows the station only while it runs; the pointer is cleared before this local
  // object goes away.
  m_session.WatchStation(&station);
  station.Run();
  m_session.WatchStation(nullptr);
  m_output.RawErr(m_board.Close());
  const bool live = m_session.Style() == ProgressStyle::Live;
  for (const FlashOutcome& outcome : m_outcomes) {
    // In live style nothing was printed while the bars were being redrawn, so every result comes
    // out now. In the other styles OnEvent already printed the runs that took place, which leaves
    // the devices that were never started.
    if (live || outcome.result == "not-started") m_session.Print(outcome, m_alone);
  }
  return m_outcomes;
}

void FixedSetView::OnEvent(const station::StationEvent& event) {
  using Kind = station::StationEvent::Kind;
  // Events the session deals with itself end here and never reach the board.
  if (m_session.PresentRecordEvent(event)) return;
  switch (event.kind) {
    case Kind::RunProgress: m_output.RawErr(m_board.Update(event.socket, event.percent)); break;
    case Kind::RunEnded: {
      FlashOutcome outcome = OutcomeOfLine(*event.result);
      m_done[event.socket] = true;
      // An ending without a run draws no finished row and prints nothing at this point, but its
      // outcome is still stored for Flash to return.
      if (event.ending == station::RunEnding::Kind::Ran) {
        // Alone on a terminal, the result line follows the bar; the bar's row does not repeat
        // it.
        m_output.RawErr(m_board.Finish(event.socket, m_alone ? std::string() : outcome.message));
        // Live lines are redrawn in place: results printed among them would be overwritten.
        if (m_session.Style() != ProgressStyle::Live) m_session.Print(outcome, m_alone);
      }
      m_outcomes[event.socket] = std::move(outcome);
      break;
    }
    case Kind::StopRequested: {
      // The board is closed before the warning, so that the text does not land among the live
      // lines.
      m_output.RawErr(m_board.Close());
      const Json warning = {{"schema", JSON_SCHEMA},
                            {"event", "warning"},
                            {"kind", "interrupt"},
                            {"message", "Ctrl-C: the upgrade goes on"}};
      m_output.Warning(
          warning,
          "Ctrl-C: the upgrade goes on. Stopped now, a device would be left partly written and "
          "would not start its firmware until it is flashed again. Press Ctrl-C again to abort "
          "anyway.");
      break;
    }
    case Kind::Abandoned: {
      m_output.RawErr(m_board.Close());
      std::size_t ok = 0;
      std::vector<std::string> failed;
      for (std::size_t i = 0; i < m_devices.size(); ++i) {
        // A device whose run has not ended still has a default outcome, which must count neither
        // as ok nor as failed; the event's own list covers the abandoned ones.
        if (!m_done[i]) continue;
        if (m_outcomes[i].ok) {
          ++ok;
        } else {
          failed.push_back(m_devices[i].path);
        }
      }
      m_session.Abandon(ok, std::move(failed), event.abandoned, m_alone);
      break;
    }
    default: break;
  }
}

}  // namespace velora::cli
