// velora flash, once its options are parsed. Its work is shared by two files: FlashCommand.cpp
// holds the options, the package and the results; FlashDevices.cpp chooses the devices, waits
// for them (--wait) and hands --repeat and --station to the station (StationScreen.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/common/Output.h"
#include "cli/devices/DeviceIdentity.h"
#include "cli/flash/FlashOutcome.h"
#include "cli/flash/FlashSession.h"
#include "cli/packages/PackageFile.h"
#include "device/discovery/DeviceDiscovery.h"
#include "engine/package/Package.h"
#include "station/RecordFile.h"

namespace velora::cli {

struct FlashOptions {
  std::vector<std::string> devices;  // --device (repeatable), else VELORA_DEVICE
  std::string serial;                // --serial
  std::vector<std::string> match;    // --match VID:PID (repeatable)
  std::string package;
  bool json = false;
  bool quiet = false;
  bool force = false;  // flash even a package whose last section's data is cut short
  bool dryRun = false;
  bool all = false;
  bool repeat = false;
  bool station = false;                // --station, or --repeat with --all
  std::string stationId;               // --station-id
  std::string operatorName;            // --operator
  std::optional<double> waitSeconds;   // --wait[=SECONDS]; infinite for a bare --wait
  std::optional<std::uint32_t> count;  // --count N (with --repeat or --station)
  std::string record;                  // --record FILE
};

// The whole command once the options are known to be consistent. The functions returning an
// int return an exit code, or -1 when the command goes on.
class FlashCommand {
 public:
  using Clock = std::chrono::steady_clock;

  FlashCommand(const FlashOptions& options, Output& output)
      : m_options(options), m_output(output) {}

  int Run();

 private:
  // FlashCommand.cpp
  int CheckOptions();
  int LoadPackage();
  int FlashChosen(const std::vector<DeviceIdentity>& devices);
  int DryRun(const std::vector<DeviceIdentity>& devices);
  void ShowWarnings(const std::vector<DeviceIdentity>& devices);
  void ShowWarnings(bool onlySimulated);

  // FlashDevices.cpp
  int OpenDiscoveryIfNeeded();
  // Waits (with --wait) until the request can be answered; -1 with `chosen` set.
  int Choose(std::vector<DeviceIdentity>& chosen);
  // --repeat and --station: each board as it lands.
  int RunStation();
  bool List(std::vector<discovery::DeviceInterface>& present);
  // One wait for an arrival or removal, at most until `deadline`. False when the wait ended
  // by Ctrl-C.
  bool WaitForChange(std::optional<Clock::time_point> deadline);

  const FlashOptions& m_options;
  Output& m_output;
  PackageFile m_packageFile;
  std::shared_ptr<const Package> m_packageObject;  // read once, by LoadPackage
  PackageIdentity m_package;
  RecordFile m_record;
  std::unique_ptr<discovery::DeviceDiscovery> m_discovery;
  std::unique_ptr<FlashSession> m_session;
};

}  // namespace velora::cli
