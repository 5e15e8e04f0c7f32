// velora check: whether `velora flash` would take the package, with the reason when not: the
// engine's package object read once, its structural verdict, then the refusals flash makes
// before it touches a device; and the package's warnings.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/common/Commands.h"
#include "cli/common/JsonEvents.h"
#include "cli/common/Numbers.h"
#include "cli/common/Output.h"
#include "cli/packages/InspectReport.h"
#include "cli/packages/PackageFile.h"
#include "cli/packages/PackageInspector.h"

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
Verdict Judge(const PackageReport& report, const std::string& argument) {
  if (!report.Valid()) {
    return {report.Unreadable() ? EXIT_FAILED : EXIT_INVALID_PACKAGE, "invalid package",
            FailureReason(report, argument)};
  }
  const std::vector<std::string> refusals = RunRefusalTexts(report);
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
  Json warnings = Json::array();
  for (const PackageWarning& warning : report.warnings) {
    warnings.push_back(WarningToJson(warning));
    // In JSON the warnings are part of the one object.
    if (!output.Json()) output.Warning({}, WarningText(warning));
  }
  json["warnings"] = std::move(warnings);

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
  // The file is named by its bytes; the engine takes the open file over and reads it once.
  PackageFile file;
  std::string error;
  if (!file.Open(options.package, error)) {
    return Report({EXIT_FAILED, "invalid package", "cannot open the file: " + error}, {},
                  options.package, output);
  }
  const std::shared_ptr<const Package> package = file.Read();
  const PackageReport& report = package->Report();
  return Report(Judge(report, options.package), report, options.package, output);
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
