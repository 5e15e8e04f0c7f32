// velora check: the engine's own structural validation, with the reason when it fails.
#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/Numbers.h"
#include "cli/PackageFile.h"
#include "cli/PackageInspector.h"
#include "cli/UpgradeContext.h"

namespace velora::cli {
namespace {

struct CheckOptions {
  std::string package;
};

bool IsFlashRefusal(WarningKind kind) {
  return kind == WarningKind::TruncatedData || kind == WarningKind::WrapsAddressSpace ||
         kind == WarningKind::AreaTypeHighBits;
}

int RunCheck(const CheckOptions& options, Console& console) {
  // The file is named by its bytes; the engine reaches it by a wide path to the same file.
  PackageFile file;
  std::string error;
  if (!file.Open(options.package, error)) {
    console.out << options.package << ": invalid package: cannot open the file: " << error << "\n";
    return EXIT_FAILED;
  }
  UpgradeContext context;
  if (!context.OpenWide({}, file.EnginePath(), nullptr, nullptr, error)) {
    console.err << "velora: " << error << "\n";
    return EXIT_FAILED;
  }
  const bool valid = upgrade_CheckFile(context.Get());
  // The engine's answer is valid or not; its walk, read again for the report, says why.
  const PackageReport report = InspectPackageFile(options.package);
  if (valid) {
    console.out << options.package << ": valid package";
    if (report.Valid()) {
      console.out << " (product " << Hex(report.header.productId) << ", " << report.sectionsWalked
                  << " sections, " << report.total << " bytes)";
    }
    console.out << "\n";
    // Structurally valid, yet a flash would refuse it: said here as inspect says it.
    for (const PackageWarning& warning : report.warnings) {
      if (IsFlashRefusal(warning.kind)) {
        console.err << "warning: " << WarningMessage(warning) << "\n";
      }
    }
    return EXIT_OK;
  }
  console.out << options.package << ": invalid package";
  if (!report.Valid()) console.out << ": " << FailureReason(report, options.package);
  console.out << "\n";
  return report.Unreadable() ? EXIT_FAILED : EXIT_INVALID_PACKAGE;
}

}  // namespace

CommandRun AddCheckCommand(CLI::App& command, std::vector<std::string>& /*args*/) {
  auto options = std::make_shared<CheckOptions>();
  command.description("Validate a package's structure; exit 0 when valid, 3 when not");
  command.add_option("PACKAGE", options->package, "Firmware package file")->required();
  return [options](Console& console) { return RunCheck(*options, console); };
}

}  // namespace velora::cli
