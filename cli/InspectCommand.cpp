// velora inspect: the package's header, sections, total and warnings.
#include <ostream>

#include "cli/Commands.h"
#include "cli/InspectReport.h"
#include "cli/PackageInspector.h"

namespace velora::cli {

int RunInspect(const InspectOptions& options, Console& console) {
  const PackageReport report = InspectPackageFile(options.package);
  if (options.json) {
    console.out << JsonLine(InspectionToJson(report, options.package)) << "\n";
  } else {
    WriteInspectionText(report, options.package, console.out);
  }
  if (report.error.kind == WalkFailure::CannotOpen) return EXIT_FAILED;
  return report.Valid() ? EXIT_OK : EXIT_INVALID_PACKAGE;
}

}  // namespace velora::cli
