// The command line's front end of a station with fixed sockets: `velora flash` on one device,
// several named, or --all. Progress on stderr (live lines, plain or JSON lines), each result
// as its run ends (on a terminal after the live lines), a warning at a first Ctrl-C, and on a
// second the devices in progress reported as interrupted.
#pragma once

#include <vector>

#include "cli/flash/FlashSession.h"
#include "cli/flash/ProgressBar.h"
#include "station/Station.h"

namespace velora::cli {

class FixedSetView : public station::StationObserver {
 public:
  FixedSetView(FlashSession& session, const std::vector<DeviceIdentity>& devices);

  // Flashes the devices at once; returns their results in their order. A second Ctrl-C ends
  // the process with exit code 130 after reporting the devices in progress.
  std::vector<FlashOutcome> Flash();

  void OnEvent(const station::StationEvent& event) override;

 private:
  FlashSession& m_session;
  Output& m_output;
  const std::vector<DeviceIdentity>& m_devices;
  bool m_alone;
  ProgressBoard m_board;
  std::vector<FlashOutcome> m_outcomes;
  std::vector<bool> m_done;
};

}  // namespace velora::cli
