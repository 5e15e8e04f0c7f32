// velora inspect: the package's header, sections, total and warnings.
#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/common/Commands.h"
#include "cli/packages/InspectReport.h"
#include "cli/packages/PackageFile.h"
#include "cli/packages/PackageInspector.h"

namespace velora::cli {
namespace {

struct InspectOptions {
  std::string package;
  bool json = false;
};

// The report is written first whatever its verdict, so a broken package still shows what was
// found. The exit code then tells a file that could not be read from one that was read but is not
// valid.
int RunInspect(const InspectOptions& options, Console& console) {
  const PackageReport report = InspectPackageFile(options.package);
  if (options.json) {
    Json doc = {{"schema", 1}, {"event", "inspect"}};
    const Json fields = InspectionToJson(report, options.package);
    // Copied over the two fields set above, so an inspection field called "schema" or "event"
    // would replace them.
    for (const auto& [key, value] : fields.items()) doc[key] = value;
    console.out << JsonLine(doc) << "\n";
  } else {
    WriteInspectionText(report, options.package, console.out);
  }
  // Asked before Valid(), so that an unreadable file does not count as an invalid package.
  if (report.Unreadable()) return EXIT_FAILED;
  return report.Valid() ? EXIT_OK : EXIT_INVALID_PACKAGE;
}

}  // namespace

CommandRun AddInspectCommand(CLI::App& command) {
  auto options = std::make_shared<InspectOptions>();
  command.description("Show a package's header, sections, total and warnings");
  command.add_option("PACKAGE", options->package, "Firmware package file")->required();
  command.add_flag("--json", options->json, "One JSON object instead of text");
  return [options](Console& console) { return RunInspect(*options, console); };
}

}  // namespace velora::cli
