// velora pack: builds a package from data files, then shows the warnings the inspector finds.
#include <memory>
#include <ostream>
#include <variant>

#include <CLI/CLI.hpp>

#include "base/Numbers.h"
#include "cli/ArgumentPaths.h"
#include "cli/Commands.h"
#include "cli/Numbers.h"
#include "cli/PackageBuilder.h"
#include "cli/PackageInspector.h"

namespace velora::cli {
namespace {

struct PackOptions {
  std::string product;
  std::string output;
  std::vector<std::string> sections;
};

// Parses the product id and every section before BuildPackage is called, so a usage error leaves
// the output untouched. EXIT_USAGE stands for arguments that do not parse, EXIT_FAILED for a
// package that could not be built or read back.
int RunPack(const PackOptions& options, Console& console) {
  const auto product = ParseU32(options.product);
  if (!product) {
    console.err << "velora pack: product id '" << options.product
                << "' is not a number from 0 to 0xFFFFFFFF (decimal or 0x-hex)\n";
    return EXIT_USAGE;
  }
  std::vector<SectionArgument> sections;
  for (const std::string& text : options.sections) {
    auto parsed = ParseSectionArgument(text);
    // The parser returns either a section or the text of its error, so the error is looked for
    // before the section is moved out.
    if (const auto* error = std::get_if<std::string>(&parsed)) {
      console.err << "velora pack: " << *error << "\n";
      return EXIT_USAGE;
    }
    sections.push_back(std::move(std::get<SectionArgument>(parsed)));
  }

  const PackResult result = BuildPackage(*product, sections, PathFromArgument(options.output));
  if (!result.ok) {
    console.err << "velora pack: " << result.error << "; nothing was written\n";
    return EXIT_FAILED;
  }
  console.out << "wrote " << options.output << ": product " << Hex(*product) << ", "
              << sections.size() << " sections, " << result.bytesWritten << " bytes\n";

  // Reads the finished file back from its final place. A package that fails here has already
  // replaced the old output and is not removed.
  const PackageReport report = InspectPackageFile(options.output);
  if (!report.Valid()) {
    console.err << "velora pack: the written package does not read back: "
                << FailureReason(report, options.output) << "\n";
    return EXIT_FAILED;
  }
  // Warnings go to the error stream and leave the exit code at EXIT_OK.
  for (const PackageWarning& warning : report.warnings)
    console.err << "warning: " << WarningMessage(warning) << "\n";
  return EXIT_OK;
}

}  // namespace

// The options are shared because the parser writes to them after this function returns and the
// returned function reads them when the command runs.
CommandRun AddPackCommand(CLI::App& command, std::vector<std::string>& /*args*/) {
  auto options = std::make_shared<PackOptions>();
  command.description("Build a package from data files");
  command
      .add_option("--product", options->product,
                  "Product id the package is built for (decimal or 0x-hex)")
      ->required();
  command
      .add_option("-o,--output", options->output,
                  "Package file to write (replaced only when complete)")
      ->required();
  // Here allow_extra_args(false) limits each --section to one value. A vector option would
  // otherwise go on taking the plain arguments that follow it.
  command
      .add_option(
          "--section", options->sections,
          "ADDR:AREA:FILE[:INFOHEX], once per section, in package order. ADDR and AREA decimal "
          "or 0x-hex; INFOHEX up to 32 hex digits in pairs, zero-padded to 16 bytes. A FILE "
          "containing ':' needs a trailing ':'")
      ->allow_extra_args(false);
  return [options](Console& console) { return RunPack(*options, console); };
}

}  // namespace velora::cli
