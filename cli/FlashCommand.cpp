// velora flash: validate the package, choose the devices (never a guess), then flash one,
// several at once (--all, several --device), or one after another as they are plugged in
// (--repeat), reporting every result for people, for scripts (--json) and for the production
// record (--record).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "cli/Commands.h"
#include "cli/DeviceChoice.h"
#include "cli/DryRun.h"
#include "cli/FlashPreflight.h"
#include "cli/FlashSession.h"
#include "cli/Interrupts.h"
#include "cli/JsonEvents.h"
#include "cli/PackageFile.h"
#include "cli/SimPathCheck.h"
#include "cli/UpgradeContext.h"
#include "device/discovery/DeviceDiscovery.h"
#include "sim/SimSettings.h"

namespace velora::cli {
namespace {

using Clock = std::chrono::steady_clock;
using discovery::DeviceDiscovery;
using discovery::DeviceInterface;

// How long one wait for a change lasts when the back-end cannot report changes.
constexpr std::chrono::milliseconds FALLBACK_POLL{250};
constexpr const char* NO_DEVICE = "no bootloader device found";

bool IsSimulatedDevice(const std::string& path) {
  return sim::IsSimPath(std::wstring(path.begin(), path.end()));
}

void ShowWarnings(const PackageReport& report, const std::vector<DeviceIdentity>& devices,
                  Output& output) {
  const bool allSimulated =
      std::all_of(devices.begin(), devices.end(),
                  [](const DeviceIdentity& d) { return IsSimulatedDevice(d.path); });
  for (const PackageWarning& warning : report.warnings) {
    // Alignment matters only to the USB stack; the simulator takes any address.
    if (warning.kind == WarningKind::UnalignedAddress && allSimulated) continue;
    Json line = JsonEvent("warning");
    const Json fields = WarningToJson(warning);
    for (const auto& [key, value] : fields.items()) line[key] = value;
    output.Warning(line, WarningMessage(warning));
  }
}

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

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// The whole command once the options are known to be consistent.
class FlashCommand {
 public:
  FlashCommand(const FlashOptions& options, Output& output)
      : m_options(options), m_output(output) {}

  int Run();

 private:
  int CheckOptions();
  int LoadPackage();
  int OpenDiscoveryIfNeeded();
  // Waits (with --wait) until the request can be answered; exit code or -1 with `chosen` set.
  int Choose(std::vector<DeviceIdentity>& chosen);
  int FlashChosen(const std::vector<DeviceIdentity>& devices);
  int DryRun(const std::vector<DeviceIdentity>& devices);
  int Repeat();
  bool List(std::vector<DeviceInterface>& present);
  // One wait for an arrival or removal, at most until `deadline`. False when the wait ended
  // by Ctrl-C.
  bool WaitForChange(std::optional<Clock::time_point> deadline);
  int Summary(const std::vector<FlashOutcome>& outcomes, bool interrupted);

  const FlashOptions& m_options;
  Output& m_output;
  PackageFile m_packageFile;
  PackageReport m_report;
  PackageIdentity m_package;
  RecordFile m_record;
  std::unique_ptr<DeviceDiscovery> m_discovery;
  std::unique_ptr<FlashSession> m_session;
};

int FlashCommand::CheckOptions() {
  const FlashOptions& o = m_options;
  auto usage = [this](const std::string& reason) {
    return m_output.Error(EXIT_USAGE, "bad arguments", reason);
  };
  if (o.count && !o.repeat) return usage("--count needs --repeat");
  if (o.count && *o.count == 0) return usage("--count must be at least 1");
  if (!o.serial.empty() && !o.devices.empty())
    return usage("give either --device or --serial, not both");
  if (o.all && !o.devices.empty()) return usage("give either --all or --device, not both");
  if (o.all && !o.serial.empty()) return usage("give either --all or --serial, not both");
  if (o.repeat && !o.devices.empty())
    return usage("--repeat waits for devices as they are plugged in; it takes no --device");
  if (o.repeat && o.dryRun)
    return usage("--dry-run works on the devices present; it takes no --repeat");
  if (o.waitSeconds && (std::isnan(*o.waitSeconds) || *o.waitSeconds < 0)) {
    return usage("--wait takes a number of seconds, 0 or more");
  }
  for (const std::string& match : o.match) {
    if (!ParseUsbId(match))
      return usage("--match takes VID:PID in hex, for example 1d50:6089 (not '" + match + "')");
  }
  for (const std::string& device : o.devices) {
    if (device.empty()) return usage("--device names an empty path");
    if (const auto problem = SimSettingProblem(device)) return usage(*problem);
  }
  return -1;
}

int FlashCommand::LoadPackage() {
  std::string error;
  m_package.path = m_options.package;
  if (!m_packageFile.Open(m_options.package, error)) {
    return m_output.Error(EXIT_FAILED, "open file fail!",
                          "cannot open the package " + m_options.package + ": " + error);
  }
  m_report = InspectPackageFile(m_options.package);
  if (m_report.headerRead) m_package.productId = m_report.header.productId;

  // The engine's own structural check decides; its walk, read again for the report, says why.
  UpgradeContext context;
  if (!context.OpenWide({}, m_packageFile.EnginePath(), nullptr, nullptr, error)) {
    return m_output.Error(EXIT_USAGE, "bad arguments", error);
  }
  if (!upgrade_CheckFile(context.Get())) {
    const std::string reason = m_report.Valid() ? "the engine's check refused it"
                                                : FailureReason(m_report, m_options.package);
    if (m_report.Unreadable()) return m_output.Error(EXIT_FAILED, "open file fail!", reason);
    return m_output.Error(EXIT_INVALID_PACKAGE, "invalid package",
                          m_options.package + ": " + reason);
  }
  if (!m_report.Valid()) {
    return m_output.Error(EXIT_INVALID_PACKAGE, "invalid package",
                          m_options.package + ": " + FailureReason(m_report, m_options.package));
  }
  if (const std::vector<std::string> refusals = PreflightRefusals(m_report);
      !refusals.empty() && !m_options.force) {
    std::string reasons;
    for (const std::string& refusal : refusals) reasons += (reasons.empty() ? "" : "; ") + refusal;
    return m_output.Error(EXIT_INVALID_PACKAGE, "package refused",
                          reasons + " (use --force to start the run anyway)");
  }
  if (!m_packageFile.Digest(m_package.size, m_package.sha256, error)) {
    return m_output.Error(EXIT_FAILED, "open file fail!",
                          "cannot read the package " + m_options.package + ": " + error);
  }
  return -1;
}

int FlashCommand::OpenDiscoveryIfNeeded() {
  const bool needed = m_options.devices.empty() || m_options.waitSeconds.has_value();
  if (!needed) return -1;
  if (m_options.openDiscovery) m_discovery = m_options.openDiscovery();
  if (!m_discovery) {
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
    std::this_thread::sleep_for(std::min(timeout, FALLBACK_POLL));
  }
  return !m_session->Interrupted();
}

int FlashCommand::Choose(std::vector<DeviceIdentity>& chosen) {
  ChoiceRequest request{m_options.devices, m_options.serial, m_options.all};
  std::optional<Clock::time_point> deadline;
  if (m_options.waitSeconds && std::isfinite(*m_options.waitSeconds)) {
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(*m_options.waitSeconds));
  }
  for (;;) {
    std::vector<DeviceInterface> present;
    if (!List(present))
      return m_output.Error(EXIT_FAILED, "cannot list devices",
                            "the system's device list cannot be had");
    DeviceChoice choice = ChooseDevices(request, present);
    // With --wait, named devices are waited for until discovery lists them all.
    bool ready = choice.kind == DeviceChoice::Kind::Chosen;
    if (ready && !m_options.devices.empty() && m_options.waitSeconds) {
      for (const DeviceIdentity& d : choice.devices) {
        const auto wide = std::wstring(d.path.begin(), d.path.end());
        ready = ready && std::any_of(present.begin(), present.end(), [&](const DeviceInterface& p) {
                  return discovery::UpperCasePath(p.path) == discovery::UpperCasePath(wide);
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
    if (!WaitForChange(deadline)) {
      return m_output.Error(EXIT_INTERRUPTED, "interrupted",
                            "Ctrl-C while waiting for a device; nothing was touched");
    }
  }
}

int FlashCommand::Summary(const std::vector<FlashOutcome>& outcomes, bool interrupted) {
  std::vector<std::string> failed;
  for (const FlashOutcome& o : outcomes) {
    if (!o.ok) failed.push_back(o.device.path);
  }
  const std::size_t ok = outcomes.size() - failed.size();
  int exitCode = failed.empty() ? EXIT_OK : EXIT_FAILED;
  if (outcomes.empty() && interrupted) exitCode = EXIT_INTERRUPTED;
  if (m_session->RecordFailed() && exitCode == EXIT_OK) exitCode = EXIT_FAILED;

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
  if (interrupted) text += " (ended by Ctrl-C)";
  m_output.Outcome(json, text);
  return exitCode;
}

int FlashCommand::FlashChosen(const std::vector<DeviceIdentity>& devices) {
  ShowWarnings(m_report, devices, m_output);
  const auto outcomes = m_session->FlashAll(devices);
  if (devices.size() == 1 && !m_options.all) {
    if (m_session->RecordFailed()) return EXIT_FAILED;
    return outcomes.front().exitCode;
  }
  return Summary(outcomes, m_session->Interrupted());
}

int FlashCommand::DryRun(const std::vector<DeviceIdentity>& devices) {
  ShowWarnings(m_report, devices, m_output);
  int exitCode = EXIT_OK;
  for (const DeviceIdentity& device : devices) {
    const DryRunResult result = PlanFlash(device, m_report, m_package, m_packageFile.EnginePath());
    std::string text = result.text + (result.outcome.ok ? "dry run ok: " : "dry run refused: ") +
                       result.outcome.reason;
    m_output.Outcome(result.plan, text);
    if (!result.outcome.ok) exitCode = result.outcome.exitCode;
  }
  return exitCode;
}

int FlashCommand::Repeat() {
  // A device is known by its path and serial. Once flashed, it is flashed again only after it
  // has left the listing: a board that stays connected is never flashed twice.
  std::set<std::pair<std::wstring, std::wstring>> flashed;
  std::vector<FlashOutcome> outcomes;
  const std::uint32_t limit = m_options.count.value_or(0);
  bool announced = false;
  while (!m_session->Interrupted() && (limit == 0 || outcomes.size() < limit)) {
    std::vector<DeviceInterface> present;
    if (!List(present))
      return m_output.Error(EXIT_FAILED, "cannot list devices",
                            "the system's device list cannot be had");
    std::set<std::pair<std::wstring, std::wstring>> listed;
    for (const DeviceInterface& p : present)
      listed.insert({discovery::UpperCasePath(p.path), p.serial});
    std::erase_if(flashed, [&](const auto& key) { return listed.count(key) == 0; });

    std::optional<DeviceInterface> next;
    for (const DeviceInterface& p : present) {
      const bool serialMatches =
          m_options.serial.empty() || IdentityOf(p).serial == m_options.serial;
      if (serialMatches && flashed.count({discovery::UpperCasePath(p.path), p.serial}) == 0) {
        next = p;
        break;
      }
    }
    if (!next) {
      if (!announced) {
        m_output.Note("waiting for a device (Ctrl-C ends)...");
        announced = true;
      }
      WaitForChange(std::nullopt);
      continue;
    }
    announced = false;
    flashed.insert({discovery::UpperCasePath(next->path), next->serial});
    const std::vector<DeviceIdentity> devices = {IdentityOf(*next)};
    if (outcomes.empty()) ShowWarnings(m_report, devices, m_output);
    // Each result is one line, as for several devices.
    auto result = m_session->FlashAll(devices);
    outcomes.push_back(std::move(result.front()));
  }
  return Summary(outcomes, m_session->Interrupted());
}

int FlashCommand::Run() {
  if (const int code = CheckOptions(); code >= 0) return code;

  ProgressStyle style = ProgressStyle::Plain;
  if (m_output.Quiet()) {
    style = ProgressStyle::Hidden;
  } else if (m_output.Json()) {
    style = ProgressStyle::JsonLines;
  } else if (m_output.GetConsole().errIsTerminal) {
    style = ProgressStyle::Live;
  }

  if (const int code = LoadPackage(); code >= 0) return code;
  if (!m_options.record.empty() && !m_options.dryRun) {
    std::string error;
    if (!m_record.Open(m_options.record, error)) {
      return m_output.Error(EXIT_USAGE, "cannot open the record file",
                            m_options.record + ": " + error);
    }
  }
  m_session = std::make_unique<FlashSession>(m_output, m_package, m_report,
                                             m_packageFile.EnginePath(), m_record, style);
  // Ctrl-C is taken over before discovery or a run starts a thread of its own.
  Interrupts interrupts([this](int count) { m_session->OnInterrupt(count); });

  if (const int code = OpenDiscoveryIfNeeded(); code >= 0) return code;
  if (m_options.repeat) return Repeat();
  std::vector<DeviceIdentity> devices;
  if (const int code = Choose(devices); code >= 0) return code;
  return m_options.dryRun ? DryRun(devices) : FlashChosen(devices);
}

}  // namespace

int RunFlash(const FlashOptions& options, Console& console) {
  Output output(console, "flash", options.json, options.quiet);
  FlashCommand command(options, output);
  return command.Run();
}

}  // namespace velora::cli
