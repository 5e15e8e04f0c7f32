// velora flash: which devices it flashes. Never a guess: the devices named, the one matching
// device present, or with --all every one; with --wait they are waited for, and with --repeat
// or --station each board is taken as it lands (StationScreen.h over station/Station.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/Environment.h"
#include "base/Utf8.h"
#include "cli/devices/DeviceChoice.h"
#include "cli/flash/FlashCommand.h"
#include "cli/flash/StationScreen.h"
#include "device/discovery/OpenDiscovery.h"
#include "station/DeviceKey.h"
#include "station/DeviceWatcher.h"

namespace velora::cli {
namespace {

using discovery::DeviceDiscovery;
using discovery::DeviceInterface;
using Clock = FlashCommand::Clock;

constexpr const char* NO_DEVICE = "no bootloader device found";

std::string DeviceListText(const std::vector<DeviceIdentity>& devices) {
  std::string text;
  for (const DeviceIdentity& d : devices) {
    text += "\n  " + d.path + "  serial " + (d.serial.empty() ? std::string("(none)") : d.serial);
    const std::string id = UsbIdText(d);
    if (!id.empty()) text += "  " + id;
  }
  return text;
}

Json DeviceListJson(const std::vector<DeviceIdentity>& devices) {
  Json list = Json::array();
  for (const DeviceIdentity& d : devices)
    list.push_back({{"device", d.path}, {"serial", d.serial}});
  return list;
}

// When a wait of `seconds` ends; none for a wait without limit, or one too long for the clock to
// represent (it would overflow into the past and end the wait at once).
std::optional<Clock::time_point> DeadlineAfter(double seconds) {
  const Clock::time_point now = Clock::now();
  const std::chrono::duration<double> left = Clock::time_point::max() - now;
  // A second short of the limit: the double is rounded when it becomes clock ticks.
  if (!std::isfinite(seconds) || seconds >= left.count() - 1.0) return std::nullopt;
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

int FlashCommand::OpenDiscoveryIfNeeded() {
  // Named devices need no discovery, but its listing gives their serials and USB ids to the
  // results and the record.
  const bool needed = m_options.devices.empty() || m_options.waitSeconds.has_value();
  m_discovery = discovery::OpenDiscovery();
  if (!m_discovery) {
    if (!needed) return -1;
    if (m_options.devices.empty()) {
      return m_output.Error(EXIT_USAGE, "no device given",
                            "use --device PATH or set VELORA_DEVICE");
    }
    return m_output.Error(EXIT_FAILED, "cannot watch for devices",
                          "device discovery is not available here");
  }
  discovery::DiscoveryFilter filter;
  for (const std::string& match : m_options.match) filter.match.push_back(*ParseUsbId(match));
  m_discovery->SetFilter(std::move(filter));
  m_session->WatchDiscovery(m_discovery.get());
  return -1;
}

bool FlashCommand::List(std::vector<DeviceInterface>& present) {
  present.clear();
  return m_discovery == nullptr || m_discovery->ListPresent(present);
}

bool FlashCommand::WaitForChange(std::optional<Clock::time_point> deadline) {
  if (m_session->Interrupted()) return false;
  auto timeout = std::chrono::milliseconds(std::chrono::hours(1));
  if (deadline) {
    timeout =
        std::max(std::chrono::milliseconds(0),
                 std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()));
  }
  const auto result = m_discovery->WaitForChange(timeout);
  if (result == discovery::WaitResult::Failed) {
    // No word of changes from this back-end: look again after a short while.
    std::this_thread::sleep_for(std::min(timeout, station::FALLBACK_POLL));
  }
  return !m_session->Interrupted();
}

int FlashCommand::Choose(std::vector<DeviceIdentity>& chosen) {
  ChoiceRequest request{m_options.devices, m_options.serial, m_options.all};
  const std::optional<Clock::time_point> deadline =
      m_options.waitSeconds ? DeadlineAfter(*m_options.waitSeconds) : std::nullopt;
  bool announced = false;
  for (;;) {
    std::vector<DeviceInterface> present;
    // Named devices need the listing only to be waited for; without it they go as named.
    if (!List(present) && (m_options.devices.empty() || m_options.waitSeconds))
      return m_output.Error(EXIT_FAILED, "cannot list devices",
                            "the system's device list cannot be had");
    DeviceChoice choice = ChooseDevices(request, present);
    // With --wait, named devices are waited for until discovery lists them all.
    bool ready = choice.kind == DeviceChoice::Kind::Chosen;
    if (ready && !m_options.devices.empty() && m_options.waitSeconds) {
      for (const DeviceIdentity& d : choice.devices) {
        const auto wide = base::Utf8ToWide(d.path);
        ready = ready && wide &&
                std::any_of(present.begin(), present.end(), [&](const DeviceInterface& p) {
                  return station::DeviceKey(p.path) == station::DeviceKey(*wide);
                });
      }
    }
    if (ready) {
      chosen = std::move(choice.devices);
      return -1;
    }
    if (choice.kind == DeviceChoice::Kind::Ambiguous) {
      return m_output.Error(
          EXIT_USAGE, "more than one bootloader device found",
          "choose one with --device PATH or --serial SERIAL, or flash them all with --all; nothing "
          "was touched" +
              (m_output.Json() ? std::string() : DeviceListText(choice.devices)),
          Json{{"devices", DeviceListJson(choice.devices)}});
    }
    const std::string what = m_options.serial.empty() ? NO_DEVICE
                                                      : "no bootloader device with serial '" +
                                                            m_options.serial + "' found";
    if (!m_options.waitSeconds) {
      return m_output.Error(
          EXIT_NO_DEVICE, what,
          "connect a device in upgrade mode, or use --wait[=SECONDS] to wait for one");
    }
    if (deadline && Clock::now() >= *deadline) {
      return m_output.Error(EXIT_NO_DEVICE, what,
                            "none appeared within " + Seconds(*m_options.waitSeconds) + " s");
    }
    if (!announced) {
      m_output.Note("waiting for a device (Ctrl-C ends)...");
      announced = true;
    }
    if (!WaitForChange(deadline)) {
      const int stop = m_session->StopExitCode();
      return m_output.Error(
          stop, "interrupted",
          std::string(StopRequestName(stop)) + " while waiting for a device; nothing was touched");
    }
  }
}

int FlashCommand::RunStation() {
  StationOptions options;
  options.serial = m_options.serial;
  // --repeat alone takes one board at a time; --station (or --repeat --all) every one at once.
  options.parallel = m_options.station ? 0 : 1;
  options.count = m_options.count.value_or(0);
  const Console& console = m_output.GetConsole();
  const auto noColour = base::EnvironmentText("NO_COLOR");
  options.colour = console.errIsTerminal && (!noColour || noColour->empty());
  // The station flashes what discovery finds: simulated boards only when it lists those.
  ShowWarnings(base::EnvironmentText(discovery::SIM_DEVICES_VARIABLE).has_value());
  return StationScreen(*m_session, *m_discovery, std::move(options)).Run();
}

}  // namespace velora::cli
