// velora inspect: the package's header, sections, total and warnings.
#include <ostream>

#include "cli/Commands.h"
#include "cli/InspectReport.h"
#include "cli/PackageFile.h"
#include "cli/PackageInspector.h"

namespace velora::cli {

int RunInspect(const InspectOptions& options, Console& console) {
  const PackageReport report = InspectPackageFile(options.package);
  if (options.json) {
    Json doc = {{"schema", 1}, {"event", "inspect"}};
    const Json fields = InspectionToJson(report, options.package);
    // The fields are copied in one by one so that schema and event stay the first keys of the
    // line.
    for (const auto& [key, value] : fields.items()) doc[key] = value;
    console.out << JsonLine(doc) << "\n";
  } else {
    WriteInspectionText(report, options.package, console.out);
  }
  // The report has been printed by now even when it failed. Unreadable is tested before Valid, so
  // a file that could not be read gives EXIT_FAILED and not EXIT_INVALID_PACKAGE.
  if (report.Unreadable()) return EXIT_FAILED;
  return report.Valid() ? EXIT_OK : EXIT_INVALID_PACKAGE;
}

}  // namespace velora::cli
