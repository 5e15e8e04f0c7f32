// velora check: whether `velora flash` would take the package, with the reason when not: the
// engine's own structural validation, then the refusals flash makes before it touches a device.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/JsonEvents.h"
#include "cli/Numbers.h"
#include "cli/Output.h"
#include "cli/PackageFile.h"
#include "cli/PackageInspector.h"
#include "cli/UpgradeContext.h"
#include "cli/flash/FlashPreflight.h"

namespace velora::cli {
namespace {

struct CheckOptions {
  std::string package;
  bool json = false;
};

struct Verdict {
  int exitCode = EXIT_OK;
  std::string message;  // "valid package", "invalid package", "package refused"
  std::string reason;   // why not; empty for a valid package
};

// The same decisions, in the same order, as flash makes them before it opens a device.
Verdict Judge(bool engineValid, const PackageReport& report, const std::string& argument) {
  if (!engineValid || !report.Valid()) {
    std::string reason =
        report.Valid() ? "the engine's check refused it" : FailureReason(report, argument);
    return {report.Unreadable() ? EXIT_FAILED : EXIT_INVALID_PACKAGE, "invalid package",
            std::move(reason)};
  }
  const std::vector<std::string> refusals = PreflightRefusals(report);
  if (!refusals.empty()) {
    std::string reasons;
    for (const std::string& refusal : refusals) reasons += (reasons.empty() ? "" : "; ") + refusal;
    return {EXIT_INVALID_PACKAGE, "package refused", reasons};
  }
  return {EXIT_OK, "valid package", ""};
}

int Report(const Verdict& verdict, const PackageReport& report, const std::string& argument,
           Output& output) {
  if (verdict.exitCode == EXIT_FAILED) {
    if (output.Json()) return output.Error(EXIT_FAILED, "cannot read the package", verdict.reason);
    output.Outcome({}, argument + ": invalid package: " + verdict.reason);
    return EXIT_FAILED;
  }
  Json json = JsonEvent("check");
  json["file"] = argument;
  json["ok"] = verdict.exitCode == EXIT_OK;
  json["exit_code"] = verdict.exitCode;
  json["message"] = verdict.message;
  json["reason"] = verdict.reason;
  json["product_id"] = report.headerRead ? Json(report.header.productId) : Json(nullptr);
  json["sections"] = report.sectionsWalked;
  json["total"] = report.total;

  std::string text = argument + ": " + verdict.message;
  if (verdict.exitCode == EXIT_OK) {
    text += " (product " + Hex(report.header.productId) + ", " +
            std::to_string(report.sectionsWalked) + " sections, " + std::to_string(report.total) +
            " bytes)";
  } else if (!verdict.reason.empty()) {
    text += ": " + verdict.reason;
  }
  output.Outcome(json, text);
  return verdict.exitCode;
}

int RunCheck(const CheckOptions& options, Console& console) {
  Output output(console, "check", options.json, false);
  // The file is named by its bytes; the engine reaches it by a wide path to the same file.
  PackageFile file;
  std::string error;
  if (!file.Open(options.package, error)) {
    return Report({EXIT_FAILED, "invalid package", "cannot open the file: " + error}, {},
                  options.package, output);
  }
  UpgradeContext context;
  if (!context.OpenWide({}, file.EnginePath(), nullptr, nullptr, error)) {
    // A path the engine cannot take (too long on Windows), as flash says it.
    return output.Error(EXIT_USAGE, "bad arguments", error);
  }
  const bool engineValid = upgrade_CheckFile(context.Get());
  // The engine's answer is valid or not; its walk, read again for the report, says why.
  const PackageReport report = InspectPackageFile(options.package);
  return Report(Judge(engineValid, report, options.package), report, options.package, output);
}

}  // namespace

CommandRun AddCheckCommand(CLI::App& command) {
  auto options = std::make_shared<CheckOptions>();
  command.description(
      "Check a package as flash does before it touches a device; exit 0 when flash would take "
      "it, 3 when it would refuse it, 1 when the file cannot be read");
  command.add_option("PACKAGE", options->package, "Firmware package file")->required();
  command.add_flag("--json", options->json, "One JSON object instead of text");
  return [options](Console& console) { return RunCheck(*options, console); };
}

}  // namespace velora::cli
