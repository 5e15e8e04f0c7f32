// velora flash: validate the package, choose the devices (never a guess), then flash one,
// several at once (--all, several --device), or one after another as they are plugged in
// (--repeat), reporting every result for people, for scripts (--json) and for the production
// record (--record).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/DeviceChoice.h"
#include "cli/DeviceOptions.h"
#include "cli/InspectReport.h"
#include "cli/Interrupts.h"
#include "cli/JsonEvents.h"
#include "cli/PackageInspector.h"
#include "cli/SimPathCheck.h"
#include "cli/UpgradeContext.h"
#include "cli/flash/DryRun.h"
#include "cli/flash/FlashCommand.h"
#include "cli/flash/FlashPreflight.h"
#include "sim/SimSettings.h"

namespace velora::cli {
namespace {

// "--wait" alone waits without a limit; "--wait=SECONDS" is its only form with a value, so
// that the package after a bare --wait is never taken for the seconds.
constexpr const char* WAIT_WITHOUT_LIMIT = "--wait=inf";

bool IsSimulatedDevice(const std::string& path) {
  return sim::IsSimPath(std::wstring(path.begin(), path.end()));
}

// The options as parsed, with the special cases the parser does not know; -1 when they hold.
int Complete(FlashOptions& options, const std::string& waitText, Console& console) {
  // With --all or --repeat the environment is left out: a device path taken from it would make
  // CheckOptions refuse a combination the user never typed.
  if (!options.all && !options.repeat) TakeDeviceFromEnvironment(options.devices, options.serial);
  if (waitText.empty()) return -1;
  char* end = nullptr;
  const double seconds = std::strtod(waitText.c_str(), &end);
  // The number has to use up the whole text: "5s" stops at the s and is refused, while "inf", the
  // value behind a bare --wait, parses as infinity. Negative numbers and "nan" parse as well and
  // are refused later in CheckOptions.
  if (end == waitText.c_str() || *end != '\0') {
    // The command's own Output does not exist yet at this point, so a temporary one reports the
    // error in the format the user asked for.
    return Output(console, "flash", options.json, false)
        .Error(EXIT_USAGE, "bad arguments", "--wait takes a number of seconds: --wait=SECONDS");
  }
  options.waitSeconds = seconds;
  return -1;
}

}  // namespace

// Returns -1 when the options fit together and an exit code otherwise, the convention Run relies
// on for its steps. It comes before the package, the record file and the devices are touched, so a
// usage error has no side effects.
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
  // NaN makes every comparison false, so the test for negative numbers alone would let it through.
  // Infinity passes and stands for waiting without a limit.
  if (o.waitSeconds && (std::isnan(*o.waitSeconds) || *o.waitSeconds < 0)) {
    return usage("--wait takes a number of seconds, 0 or more");
  }
  for (const std::string& match : o.match) {
    // Checked for each value, so one malformed filter stops the command instead of being dropped
    // and letting the choice of devices differ from what was asked.
    if (!ParseUsbId(match))
      return usage("--match takes VID:PID in hex, for example 1d50:6089 (not '" + match + "')");
  }
  for (const std::string& device : o.devices) {
    if (device.empty()) return usage("--device names an empty path");
    if (const auto problem = SimSettingProblem(device)) return usage(*problem);
  }
  return -1;
}

// Fills m_package and m_report, which the session and the dry run work from, and returns -1 when
// the package may be used. The checks run in a fixed order: open, inspect, engine check,
// inspection result, preflight refusals, digest. The first one that fails decides the message and
// the exit code, so moving a step changes what scripts see.
int FlashCommand::LoadPackage() {
  std::string error;
  m_package.path = m_options.package;
  if (!m_packageFile.Open(m_options.package, error)) {
    return m_output.Error(EXIT_FAILED, "open file fail!",
                          "cannot open the package " + m_options.package + ": " + error);
  }
  m_report = InspectPackageFile(m_options.package);
  // The product id is taken over only when the header could be read; otherwise the identity keeps
  // its initial value.
  if (m_report.headerRead) m_package.productId = m_report.header.productId;

  // The engine's own structural check decides; its walk, read again for the report, says why.
  UpgradeContext context;
  // This context serves the file check alone, so it gets the package path but no device and no
  // callbacks.
  if (!context.OpenWide({}, m_packageFile.EnginePath(), nullptr, nullptr, error)) {
    return m_output.Error(EXIT_USAGE, "bad arguments", error);
  }
  if (!upgrade_CheckFile(context.Get())) {
    // When the engine refuses a package in which the inspection found nothing wrong, there is no
    // detail to give and a general sentence stands in. A file that cannot be read exits with
    // EXIT_FAILED, a readable but malformed one with EXIT_INVALID_PACKAGE.
    const std::string reason = m_report.Valid() ? "the engine's check refused it"
                                                : FailureReason(m_report, m_options.package);
    if (m_report.Unreadable()) return m_output.Error(EXIT_FAILED, "open file fail!", reason);
    return m_output.Error(EXIT_INVALID_PACKAGE, "invalid package",
                          m_options.package + ": " + reason);
  }
  // Both judges have to agree: a package the engine lets through still stops here when the
  // inspection found it invalid.
  if (!m_report.Valid()) {
    return m_output.Error(EXIT_INVALID_PACKAGE, "invalid package",
                          m_options.package + ": " + FailureReason(m_report, m_options.package));
  }
  // --force skips these refusals and nothing else, since both validity checks have returned by
  // now. Several refusals are joined into one message as "first; second".
  if (const std::vector<std::string> refusals = PreflightRefusals(m_report);
      !refusals.empty() && !m_options.force) {
    std::string reasons;
    for (const std::string& refusal : refusals) reasons += (reasons.empty() ? "" : "; ") + refusal;
    return m_output.Error(EXIT_INVALID_PACKAGE, "package refused",
                          reasons + " (use --force to start the run anyway)");
  }
  // The digest comes last, so the file is hashed only for a package that passed the checks or was
  // forced past the refusals.
  if (!m_packageFile.Digest(m_package.size, m_package.sha256, error)) {
    return m_output.Error(EXIT_FAILED, "open file fail!",
                          "cannot read the package " + m_options.package + ": " + error);
  }
  return -1;
}

void FlashCommand::ShowWarnings(const std::vector<DeviceIdentity>& devices) {
  // One real device among the chosen ones is enough to keep the alignment warning.
  const bool allSimulated =
      std::all_of(devices.begin(), devices.end(),
                  [](const DeviceIdentity& d) { return IsSimulatedDevice(d.path); });
  for (const PackageWarning& warning : m_report.warnings) {
    // Alignment matters only to the USB stack; the simulator takes any address.
    if (warning.kind == WarningKind::UnalignedAddress && allSimulated) continue;
    Json line = JsonEvent("warning");
    const Json fields = WarningToJson(warning);
    // The warning's fields are merged into the event at its top level, where they replace an event
    // field of the same name.
    for (const auto& [key, value] : fields.items()) line[key] = value;
    m_output.Warning(line, WarningMessage(warning));
  }
}

// Reports the counts over several devices and derives the exit code. Two successes and one failure
// give "2 ok, 1 failed:" followed by the failed path, and EXIT_FAILED.
int FlashCommand::Summary(const std::vector<FlashOutcome>& outcomes, bool interrupted) {
  std::vector<std::string> failed;
  for (const FlashOutcome& o : outcomes) {
    if (!o.ok) failed.push_back(o.device.path);
  }
  const std::size_t ok = outcomes.size() - failed.size();
  int exitCode = failed.empty() ? EXIT_OK : EXIT_FAILED;
  // EXIT_INTERRUPTED is kept for an interruption before any device had an outcome. After one
  // successful device Ctrl-C still exits with EXIT_OK, and the interruption shows only in the text
  // and the JSON. A failed record turns success into failure but does not replace another code.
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

// Expects at least one device. A single device ends with the exit code of its own outcome and no
// summary line; with --all the summary appears even for one device, so scripts get the same form
// whatever the number.
int FlashCommand::FlashChosen(const std::vector<DeviceIdentity>& devices) {
  ShowWarnings(devices);
  const auto outcomes = m_session->FlashAll(devices);
  if (devices.size() == 1 && !m_options.all) {
    // A record that could not be written counts as a failure even when the device itself was
    // flashed successfully.
    if (m_session->RecordFailed()) return EXIT_FAILED;
    return outcomes.front().exitCode;
  }
  return Summary(outcomes, m_session->Interrupted());
}

// Plans the devices one after another and carries on after a refusal, so each one gets its own
// result. The exit code is that of the last refused device, or EXIT_OK when none was refused.
int FlashCommand::DryRun(const std::vector<DeviceIdentity>& devices) {
  ShowWarnings(devices);
  int exitCode = EXIT_OK;
  for (const DeviceIdentity& device : devices) {
    const DryRunResult result = PlanFlash(device, m_report, m_package, m_packageFile.EnginePath());
    // The plan's text is empty when the device gave no product reply; the output is then just the
    // verdict and its reason.
    std::string text = result.text + (result.outcome.ok ? "dry run ok: " : "dry run refused: ") +
                       result.outcome.reason;
    m_output.Outcome(result.plan, text);
    if (!result.outcome.ok) exitCode = result.outcome.exitCode;
  }
  return exitCode;
}

// Takes the steps in the order they depend on each other: options, package, record file, session,
// interrupt handling, discovery, devices. A step that returns 0 or more ends the command with that
// exit code, and -1 lets it go on.
int FlashCommand::Run() {
  if (const int code = CheckOptions(); code >= 0) return code;

  // The order of the tests sets the precedence: --quiet hides progress even with --json, and
  // --json wins over a terminal. The live display needs stderr to be a terminal, because control
  // sequences in a log file would be unreadable.
  ProgressStyle style = ProgressStyle::Plain;
  if (m_output.Quiet()) {
    style = ProgressStyle::Hidden;
  } else if (m_output.Json()) {
    style = ProgressStyle::JsonLines;
  } else if (m_output.GetConsole().errIsTerminal) {
    style = ProgressStyle::Live;
  }

  if (const int code = LoadPackage(); code >= 0) return code;
  // Opened after the package has passed, so a refused package leaves the record file untouched. A
  // dry run does not open it even when --record is given.
  if (!m_options.record.empty() && !m_options.dryRun) {
    std::string error;
    if (!m_record.Open(m_options.record, error)) {
      return m_output.Error(EXIT_USAGE, "cannot open the record file",
                            m_options.record + ": " + error);
    }
  }
  // The session has to exist before the interrupt handler below, whose callback uses m_session
  // without a null check. The handler is local to this function and goes away on return, while the
  // session is still there.
  m_session = std::make_unique<FlashSession>(m_output, m_package, m_report,
                                             m_packageFile.EnginePath(), m_record, style);
  // Ctrl-C is taken over before discovery or a run starts a thread of its own.
  Interrupts interrupts([this](int count) { m_session->OnInterrupt(count); });

  if (const int code = OpenDiscoveryIfNeeded(); code >= 0) return code;
  // Repeat branches off before Choose because its devices are still to be plugged in. CheckOptions
  // has refused --repeat with --dry-run, so no dry run can end up here.
  if (m_options.repeat) return Repeat();
  std::vector<DeviceIdentity> devices;
  if (const int code = Choose(devices); code >= 0) return code;
  return m_options.dryRun ? DryRun(devices) : FlashChosen(devices);
}

// Has to run before the arguments are parsed, as it rewrites a bare --wait in place: "--wait
// fw.bin" becomes "--wait=inf fw.bin", and fw.bin stays the package.
CommandRun AddFlashCommand(CLI::App& command, std::vector<std::string>& args) {
  for (std::string& arg : args) {
    if (arg == "--wait") arg = WAIT_WITHOUT_LIMIT;
  }
  // The parser writes into these objects after this function has returned, and the returned
  // function reads them later. That function shares their ownership, so it must be kept at least
  // until parsing is done.
  auto options = std::make_shared<FlashOptions>();
  auto waitText = std::make_shared<std::string>();
  command.description(
      std::string("Upgrade one device, several at once, or each device as it is plugged in.\n") +
      EXIT_CODES_HELP);
  AddDeviceOptions(command, options->devices, options->serial, options->match);
  command.add_option("PACKAGE", options->package, "Firmware package file")->required();
  command.add_flag("--all", options->all,
                   "Flash every matching device present, each on its own thread");
  command.add_option(
      "--wait", *waitText,
      "--wait[=SECONDS]: wait for a matching device to be plugged in (no limit without SECONDS); "
      "exit 4 when none came");
  command.add_flag("--repeat", options->repeat,
                   "After each device, wait for the next one; a device counts again only after "
                   "it was unplugged");
  command.add_option("--count", options->count, "With --repeat: stop after N devices");
  command.add_flag(
      "--dry-run", options->dryRun,
      "Check package and device and show what would be erased and written; change nothing");
  command.add_option("--record", options->record,
                     "Append one JSON line per device and attempt to FILE");
  command.add_flag("--json", options->json,
                   "JSON lines: results on stdout, progress and warnings on stderr");
  command.add_flag("-q,--quiet", options->quiet, "Show only the results");
  command.add_flag("--force", options->force,
                   "Start the run even when velora refuses the package; the engine itself still "
                   "refuses sections cut short, beyond the device's address range or of an area "
                   "type above 255 that reaches area 1 or 2");
  // The work that depends on option values happens in here, because the options are still at their
  // defaults while the command is being set up.
  return [options, waitText](Console& console) {
    if (const int code = Complete(*options, *waitText, console); code >= 0) return code;
    Output output(console, "flash", options->json, options->quiet);
    return FlashCommand(*options, output).Run();
  };
}

}  // namespace velora::cli
