// velora check: the engine's own structural validation, with the reason when it fails.
#include <ostream>

#include "cli/Commands.h"
#include "cli/Numbers.h"
#include "cli/PackageInspector.h"
#include "cli/UpgradeContext.h"

namespace velora::cli {

int RunCheck(const CheckOptions& options, Console& console) {
  UpgradeContext context;
  std::string error;
  if (!context.Open({}, options.package, nullptr, nullptr, error)) {
    console.err << "velora: " << error << "\n";
    return EXIT_FAILED;
  }
  const bool valid = upgrade_CheckFile(context.Get());
  // The engine only answers valid or not; the inspector walks the same rules and says why.
  const PackageReport report = InspectPackageFile(options.package);
  if (valid) {
    console.out << options.package << ": valid package";
    if (report.Valid()) {
      console.out << " (product " << Hex(report.header.productId) << ", " << report.sectionsWalked << " sections, " << report.total
                  << " bytes)";
    }
    console.out << "\n";
    return EXIT_OK;
  }
  console.out << options.package << ": invalid package";
  if (!report.Valid()) console.out << ": " << report.error.reason;
  console.out << "\n";
  return report.error.kind == WalkFailure::CannotOpen ? EXIT_FAILED : EXIT_INVALID_PACKAGE;
}

}  // namespace velora::cli
