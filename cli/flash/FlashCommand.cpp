// velora flash: validate the package, choose the devices (never a guess), then flash one,
// several at once (--all, several --device), or one after another as they are plugged in
// (--repeat), reporting every result for people, for scripts (--json) and for the production
// record (--record).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

#include <CLI/CLI.hpp>

#include "base/Sha256.h"
#include "base/Utf8.h"
#include "cli/common/Commands.h"
#include "cli/common/Interrupts.h"
#include "cli/common/JsonEvents.h"
#include "cli/devices/DeviceChoice.h"
#include "cli/devices/DeviceOptions.h"
#include "cli/devices/SimPathCheck.h"
#include "cli/flash/DryRun.h"
#include "cli/flash/FixedSetView.h"
#include "cli/flash/FlashCommand.h"
#include "cli/packages/InspectReport.h"
#include "cli/packages/PackageInspector.h"
#include "sim/SimSettings.h"

namespace velora::cli {
namespace {

// The value the parser gives a bare --wait (a flag's "true").
constexpr const char* WAIT_WITHOUT_LIMIT = "true";

// flash's help: the words after the package are taken only to be refused, so the usage line
// does not offer them.
class FlashHelp : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    if (const std::size_t extra = usage.find(" [...]"); extra != std::string::npos)
      usage.erase(extra, 6);
    return usage;
  }
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::string help = CLI::Formatter::make_help(app, std::move(name), mode);
    // The hidden words leave an empty group behind.
    while (help.size() > 2 && help.compare(help.size() - 3, 3, "\n\n\n") == 0) help.pop_back();
    return help;
  }
};

// What the parser collects for Complete to judge.
struct ParsedWords {
  std::string waitText;  // --wait's value: WAIT_WITHOUT_LIMIT when bare, empty when absent
  std::vector<std::string> extra;  // words after the package
};

bool IsSimulatedDevice(const std::string& path) {
  const auto wide = base::Utf8ToWide(path);
  return wide && sim::IsSimPath(*wide);
}

bool IsNumber(const std::string& text) {
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return !text.empty() && end != text.c_str() && *end == '\0';
}

// What the parser leaves to the command: words it took for no option, --wait's seconds and the
// flags that mean one another. -1 when the options hold, else the exit code.
int Complete(FlashOptions& options, const ParsedWords& words, Console& console) {
  auto usage = [&](const std::string& reason) {
    return Output(console, "flash", options.json, false).Error(EXIT_USAGE, "bad arguments", reason);
  };
  if (!words.extra.empty()) {
    // "--wait 30 firmware.bin": the seconds given apart were taken for the package.
    if (words.waitText == WAIT_WITHOUT_LIMIT && IsNumber(options.package) &&
        !std::filesystem::exists(options.package)) {
      return usage("--wait takes its seconds after '=': write --wait=" + options.package);
    }
    return usage("The following argument was not expected: " + words.extra.front());
  }
  if (options.repeat && options.all) options.station = true;
  if (!options.all && !options.repeat && !options.station)
    TakeDeviceFromEnvironment(options.devices, options.serial);
  if (words.waitText.empty()) return -1;
  if (words.waitText == WAIT_WITHOUT_LIMIT) {
    options.waitSeconds = std::numeric_limits<double>::infinity();
    return -1;
  }
  char* end = nullptr;
  const double seconds = std::strtod(words.waitText.c_str(), &end);
  if (end == words.waitText.c_str() || *end != '\0') {
    return usage("--wait takes a number of seconds: --wait=SECONDS");
  }
  options.waitSeconds = seconds;
  return -1;
}

}  // namespace

int FlashCommand::CheckOptions() {
  const FlashOptions& o = m_options;
  auto usage = [this](const std::string& reason) {
    return m_output.Error(EXIT_USAGE, "bad arguments", reason);
  };
  if (o.count && !o.repeat && !o.station) return usage("--count needs --repeat or --station");
  if (o.count && *o.count == 0) return usage("--count must be at least 1");
  if (!o.serial.empty() && !o.devices.empty())
    return usage("give either --device or --serial, not both");
  if (o.station && !o.devices.empty())
    return usage("--station takes each board as it lands in any socket; it takes no --device");
  if (o.station && o.dryRun)
    return usage("--dry-run works on the devices present; it takes no --station");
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
  // Read once: the verdict, the refusals, the warnings, the digest and every run's bytes all
  // come from this one object.
  m_packageObject = m_packageFile.Read();
  const PackageReport& report = m_packageObject->Report();
  if (report.headerRead) m_package.productId = report.header.productId;
  if (!report.Valid()) {
    const std::string reason = FailureReason(report, m_options.package);
    if (report.Unreadable()) return m_output.Error(EXIT_FAILED, "open file fail!", reason);
    return m_output.Error(EXIT_INVALID_PACKAGE, "invalid package",
                          m_options.package + ": " + reason);
  }
  if (const std::vector<std::string> refusals = RunRefusalTexts(report);
      !refusals.empty() && !m_options.force) {
    std::string reasons;
    for (const std::string& refusal : refusals) reasons += (reasons.empty() ? "" : "; ") + refusal;
    return m_output.Error(EXIT_INVALID_PACKAGE, "package refused",
                          reasons + " (use --force to start the run anyway)");
  }
  if (!m_packageObject->Sha256Complete()) {
    return m_output.Error(EXIT_FAILED, "open file fail!",
                          "cannot read the package " + m_options.package + " to its end");
  }
  m_package.size = m_packageObject->Size();
  m_package.sha256 = base::Sha256::ToHex(m_packageObject->Sha256());
  return -1;
}

void FlashCommand::ShowWarnings(const std::vector<DeviceIdentity>& devices) {
  ShowWarnings(std::all_of(devices.begin(), devices.end(),
                           [](const DeviceIdentity& d) { return IsSimulatedDevice(d.path); }));
}

void FlashCommand::ShowWarnings(bool onlySimulated) {
  for (const PackageWarning& warning : m_packageObject->Report().warnings) {
    // Alignment matters only to the USB stack; the simulator takes any address.
    if (warning.kind == WarningKind::UnalignedAddress && onlySimulated) continue;
    Json line = JsonEvent("warning");
    const Json fields = WarningToJson(warning);
    for (const auto& [key, value] : fields.items()) line[key] = value;
    m_output.Warning(line, WarningText(warning));
  }
}

int FlashCommand::FlashChosen(const std::vector<DeviceIdentity>& devices) {
  ShowWarnings(devices);
  const auto outcomes = FixedSetView(*m_session, devices).Flash();
  if (devices.size() == 1 && !m_options.all) {
    // A termination or a hang-up is told to whoever sent it, once the run has ended.
    if (const int stop = m_session->StopExitCode(); stop != 0 && stop != EXIT_INTERRUPTED)
      return stop;
    if (m_session->RecordFailed()) return EXIT_FAILED;
    return outcomes.front().exitCode;
  }
  return m_session->Summary(outcomes, false);
}

int FlashCommand::DryRun(const std::vector<DeviceIdentity>& devices) {
  ShowWarnings(devices);
  int exitCode = EXIT_OK;
  for (const DeviceIdentity& device : devices) {
    const DryRunResult result = PlanFlash(device, m_package, *m_packageObject);
    std::string text = result.text + (result.outcome.ok ? "dry run ok: " : "dry run refused: ") +
                       result.outcome.reason;
    m_output.Outcome(result.plan, text);
    if (!result.outcome.ok) exitCode = result.outcome.exitCode;
  }
  return exitCode;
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
  m_session = std::make_unique<FlashSession>(m_output, m_package, m_packageObject, m_record, style,
                                             LineTags{m_options.stationId, m_options.operatorName});
  // The requests to stop are taken over before discovery or a run starts a thread of its own.
  Interrupts interrupts([this](int count) { m_session->OnInterrupt(count); },
                        Interrupts::Requests::AllStops);
  m_session->UseInterrupts(&interrupts);

  if (const int code = OpenDiscoveryIfNeeded(); code >= 0) return code;
  if (m_options.repeat || m_options.station) return RunStation();
  std::vector<DeviceIdentity> devices;
  if (const int code = Choose(devices); code >= 0) return code;
  return m_options.dryRun ? DryRun(devices) : FlashChosen(devices);
}

CommandRun AddFlashCommand(CLI::App& command) {
  auto options = std::make_shared<FlashOptions>();
  auto words = std::make_shared<ParsedWords>();
  command.description(
      std::string("Upgrade one device, several at once, or each device as it is plugged in.\n") +
      ExitCodesHelp());
  AddDeviceOptions(command, options->devices, options->serial, options->match);
  command.add_option("PACKAGE", options->package, "Firmware package file")->required();
  // Words after the package, kept out of the help: Complete says what is wrong with them.
  command.add_option("EXTRA", words->extra)->group("");
  command.formatter(std::make_shared<FlashHelp>());
  command.add_flag("--all", options->all,
                   "Flash every matching device present, each on its own thread");
  // A flag that may carry a value: a bare --wait never takes the word after it (the package).
  command.add_flag("--wait", words->waitText,
                   "--wait[=SECONDS]: wait for a matching device to be plugged in (no limit "
                   "without SECONDS); exit 4 when none came");
  command.add_flag("--repeat", options->repeat,
                   "After each board, wait for the next one; a socket's board counts as new "
                   "once the socket was empty");
  command.add_flag("--station", options->station,
                   "Production station: flash every board the moment it lands in any socket, "
                   "each on its own thread, until Ctrl-C or --count (the same as --repeat --all)");
  command.add_option("--count", options->count, "With --repeat or --station: stop after N boards");
  command.add_option("--station-id", options->stationId,
                     "A name of this station, written into every result and record line");
  command.add_option("--operator", options->operatorName,
                     "Who runs the station, written into every result and record line");
  command.add_flag(
      "--dry-run", options->dryRun,
      "Check package and device and show what would be erased and written; change nothing");
  command.add_option(
      "--record", options->record,
      "Append to FILE a JSON line when a board's run starts and one with its result");
  command.add_flag("--json", options->json,
                   "JSON lines: results on stdout, progress and warnings on stderr");
  command.add_flag("-q,--quiet", options->quiet, "Show only the results");
  command.add_flag("--force", options->force,
                   "Start the run even when velora refuses the package; the engine itself still "
                   "refuses sections cut short, beyond the device's address range or of an area "
                   "type above 255 that reaches area 1 or 2");
  return [options, words](Console& console) {
    if (const int code = Complete(*options, *words, console); code >= 0) return code;
    Output output(console, "flash", options->json, options->quiet);
    return FlashCommand(*options, output).Run();
  };
}

}  // namespace velora::cli
