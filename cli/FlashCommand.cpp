// velora flash: one upgrade run through the exported interface. The run reports on its own
// thread; its events are queued to this thread, which draws progress and waits for the final
// event before the context is closed.
#include <ostream>
#include <string_view>

#include "cli/Commands.h"
#include "cli/InspectReport.h"
#include "cli/Numbers.h"
#include "cli/PackageInspector.h"
#include "cli/ProgressBar.h"
#include "cli/UpgradeContext.h"
#include "cli/UpgradeEvents.h"

namespace velora::cli {
namespace {

bool IsSimulatedDevice(const std::string& device) { return std::string_view(device).substr(0, 4) == "sim:"; }

bool HasWarning(const PackageReport& report, WarningKind kind) {
  for (const Warning& warning : report.warnings) {
    if (warning.kind == kind) return true;
  }
  return false;
}

// A programmed section whose data the file does not hold: the run would erase its range and
// then fail to write it back. (A skipped section's data is only seeked over.)
bool CutShortProgrammedSection(const PackageReport& report) {
  for (const InspectedSection& s : report.sections) {
    const bool programmed = s.header.areaType == 1 || s.header.areaType == 2;
    if (programmed && s.dataPresent < s.header.length) return true;
  }
  return false;
}

// Warnings before anything is erased. The run does its own structural check and reports an
// invalid or missing package as "open file fail!", so only a readable package is looked at.
void ShowWarnings(const PackageReport& report, const FlashOptions& options, Console& console) {
  for (const Warning& warning : report.warnings) {
    // Alignment matters only to the USB stack; the simulator takes any address.
    if (warning.kind == WarningKind::UnalignedAddress && IsSimulatedDevice(options.device)) continue;
    if (options.json) {
      Json line = WarningToJson(warning);
      line["event"] = "warning";
      console.out << JsonLine(line) << "\n" << std::flush;
    } else {
      console.err << "warning: " << warning.message << "\n";
    }
  }
}

}  // namespace

int RunFlash(const FlashOptions& options, Console& console) {
  const PackageReport report = InspectPackageFile(options.package);
  if (report.Valid()) {
    ShowWarnings(report, options, console);
    if (CutShortProgrammedSection(report) && !options.force) {
      console.err << "velora flash: the package's last section holds less data than its length; the run "
                     "would erase its range and fail to write it. Nothing was erased (use --force to flash "
                     "it anyway)\n";
      return EXIT_INVALID_PACKAGE;
    }
  }

  UpgradeEventQueue queue;
  UpgradeContext context;
  std::string error;
  if (!context.Open(options.device, options.package, &UpgradeEventQueue::Forward, &queue, error)) {
    console.err << "velora flash: " << error << "\n";
    return EXIT_USAGE;
  }
  if (upgrade_Start(context.Get()) != 0) {
    console.err << "velora flash: cannot start the upgrade thread\n";
    return EXIT_FAILED;
  }

  ProgressLine progress(console.outIsTerminal && !options.json);
  UpgradeEvent event;
  for (;;) {
    event = queue.Pop();
    if (IsFinalEvent(event.type)) break;
    if (event.type != UPGRADE_MSG_PROGRESS) continue;
    if (options.json) {
      console.out << JsonLine({{"event", "progress"}, {"percent", event.value}}) << "\n" << std::flush;
    } else {
      console.out << progress.Update(event.value) << std::flush;
    }
  }
  // The final event was the run's last use of the context; `context` closes it on return.
  const bool ok = event.type == UPGRADE_MSG_OK;
  const std::string text = FinalEventText(event.type);
  if (options.json) {
    console.out << JsonLine({{"event", "result"}, {"code", event.type}, {"text", text}, {"ok", ok}}) << "\n";
  } else {
    console.out << progress.Finish() << text << "\n";
  }
  console.out << std::flush;

  if (event.type == UPGRADE_MSG_FILE_ERROR && report.Valid()) {
    // The run reports a product mismatch with the same event as a bad package.
    console.err << "velora flash: the package is readable and well-formed, so the device most likely reports "
                   "a product other than the package's "
                << Hex(report.header.productId) << "\n";
  }
  const bool refusedRequest = event.type == UPGRADE_MSG_ERASE_ERROR || event.type == UPGRADE_MSG_WRITE_ERROR;
  if (refusedRequest && !IsSimulatedDevice(options.device) && HasWarning(report, WarningKind::UnalignedAddress)) {
    console.err << "velora flash: the package has sections at addresses that are not multiples of 256; "
                   "on Linux the USB stack refuses erase and write requests there\n";
  }
  return ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace velora::cli
