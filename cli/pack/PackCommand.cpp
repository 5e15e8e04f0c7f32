// velora pack: builds a package from data files and program images (ELF, Intel HEX), refusing
// what the engine would refuse before anything is written, then shows the package's warnings.
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <variant>

#include <CLI/CLI.hpp>

#include "base/Numbers.h"
#include "cli/common/ArgumentPaths.h"
#include "cli/common/Commands.h"
#include "cli/common/Numbers.h"
#include "cli/pack/PackImages.h"
#include "cli/pack/PackageBuilder.h"
#include "engine/package/PackageTexts.h"

namespace velora::cli {
namespace {

enum class InputKind { SECTION, ELF, HEX };

// One --section, --elf or --hex value, in command-line order: the package keeps that order.
struct PackInput {
  InputKind kind;
  std::string text;
};

struct PackOptions {
  std::string product;
  std::string output;
  std::string fill;
  // Tells a --fill with an empty value, which is then refused as no number, from no --fill.
  bool fillGiven = false;
  std::vector<std::string> sections, elfs, hexes;  // as parsed, each option's own
  // Filled by the run from the parse order, since the three lists above lose the order between the
  // options.
  std::vector<PackInput> inputs;                   // all of them in command-line order
};

// Works in stages: numbers, then the form of the inputs, then reading the images, then writing.
// Mistakes in the arguments return EXIT_USAGE, while trouble with an image or with building the
// package returns EXIT_FAILED.
int RunPack(const PackOptions& options, Console& console) {
  const auto product = base::ParseU32(options.product);
  if (!product) {
    console.err << "velora pack: product id '" << options.product
                << "' is not a number from 0 to 0xFFFFFFFF (decimal or 0x-hex)\n";
    return EXIT_USAGE;
  }
  std::optional<std::uint8_t> fill;
  if (options.fillGiven) {
    // The limit makes the narrowing below lossless: 0xFF passes as 255, 256 is refused.
    const auto byte = base::ParseU32(options.fill, 0xFF);
    if (!byte) {
      console.err << "velora pack: fill byte '" << options.fill
                  << "' is not a number from 0 to 0xFF (decimal or 0x-hex)\n";
      return EXIT_USAGE;
    }
    fill = static_cast<std::uint8_t>(*byte);
    const bool anyImage =
        std::any_of(options.inputs.begin(), options.inputs.end(),
                    [](const PackInput& in) { return in.kind != InputKind::SECTION; });
    if (!anyImage) {
      console.err << "velora pack: --fill fills the gaps of --elf and --hex images, and none is "
                     "given\n";
      return EXIT_USAGE;
    }
  }

  // Every argument is checked before any file is read.
  std::vector<std::variant<SectionArgument, ImageArgument>> parsed;
  // Stops at the first bad argument. The variant keeps sections and images in one list, so their
  // order survives until the images are expanded.
  for (const PackInput& input : options.inputs) {
    if (input.kind == InputKind::SECTION) {
      auto section = ParseSectionArgument(input.text);
      if (const auto* error = std::get_if<std::string>(&section)) {
        console.err << "velora pack: " << *error << "\n";
        return EXIT_USAGE;
      }
      parsed.emplace_back(std::move(std::get<SectionArgument>(section)));
    } else {
      auto image = ParseImageArgument(
          input.kind == InputKind::ELF ? ImageKind::ELF : ImageKind::HEX, input.text);
      if (const auto* error = std::get_if<std::string>(&image)) {
        console.err << "velora pack: " << *error << "\n";
        return EXIT_USAGE;
      }
      parsed.emplace_back(std::move(std::get<ImageArgument>(image)));
    }
  }
  std::vector<SectionArgument> sections;
  // Expands each image in its place. With --section A, --elf B and --section C, where B yields two
  // sections, the package gets A, B's first, B's second and C. A plain section passes through
  // untouched, and `fill` concerns images alone.
  for (auto& input : parsed) {
    if (auto* section = std::get_if<SectionArgument>(&input)) {
      sections.push_back(std::move(*section));
      continue;
    }
    auto made = ImageSections(std::get<ImageArgument>(input), fill);
    // Images are expanded before BuildPackage is called, so an error here comes before the output
    // file is touched.
    if (const auto* error = std::get_if<std::string>(&made)) {
      console.err << "velora pack: " << *error << "; nothing was written\n";
      return EXIT_FAILED;
    }
    for (SectionArgument& section : std::get<std::vector<SectionArgument>>(made))
      sections.push_back(std::move(section));
  }

  const PackResult result = BuildPackage(*product, sections, PathFromArgument(options.output));
  if (!result.ok) {
    console.err << "velora pack: " << result.error << "; nothing was written\n";
    return EXIT_FAILED;
  }
  // The count is that of the sections after expansion, so it can exceed the number of options
  // given.
  console.out << "wrote " << options.output << ": product " << Hex(*product) << ", "
              << sections.size() << " sections, " << result.bytesWritten << " bytes\n";
  // Warnings go to stderr and leave the exit code at EXIT_OK, so stdout holds just the line about
  // the written file.
  for (const PackageWarning& warning : result.warnings)
    console.err << "warning: " << WarningText(warning) << "\n";
  return EXIT_OK;
}

}  // namespace

CommandRun AddPackCommand(CLI::App& command) {
  auto options = std::make_shared<PackOptions>();
  command.description("Build a package from data files and program images");
  command
      .add_option("--product", options->product,
                  "Product id the package is built for (decimal or 0x-hex)")
      ->required();
  command
      .add_option("-o,--output", options->output,
                  "Package file to write (replaced only when complete)")
      ->required();
  // The values are taken from the parse order in the run below, so that the three options
  // keep their order among each other.
  CLI::Option* section =
      command
          .add_option(
              "--section", options->sections,
              "ADDR:AREA:FILE[:INFOHEX], once per section, in package order (with --elf and "
              "--hex, in the order given). ADDR and AREA "
              "decimal or 0x-hex; INFOHEX up to 32 hex digits in pairs, zero-padded to 16 bytes. "
              "A FILE containing ':' needs a trailing ':'")
          ->allow_extra_args(false);
  // As for --section, allow_extra_args(false) makes one occurrence take one value. An option bound
  // to a vector would otherwise also take the words that follow it.
  CLI::Option* elf =
      command
          .add_option("--elf", options->elfs,
                      "FILE:AREA[:INFOHEX], an ELF program: one section per loadable segment at "
                      "its physical address, touching segments joined, in address order, each "
                      "with this AREA and INFOHEX (not in the Windows build)")
          ->allow_extra_args(false);
  CLI::Option* hex = command
                         .add_option("--hex", options->hexes,
                                     "FILE:AREA[:INFOHEX], an Intel HEX file (records 00 to 05, "
                                     "checksums checked): one section per run of data, as "
                                     "--elf")
                         ->allow_extra_args(false);
  CLI::Option* fill =
      command.add_option("--fill", options->fill,
                         "BYTE (decimal or 0x-hex) to fill the gaps between the data of one --elf "
                         "or --hex image, making it one section; without it gaps stay unwritten");
  // The command is captured by reference and the options as bare pointers, all owned by the
  // parser, so the run is valid only while the parser exists. It also appends to `inputs`, so it
  // may be called once per parse; a second call would add the inputs again.
  return [options, &command, section, elf, hex, fill](Console& console) {
    options->fillGiven = fill->count() > 0;
    // One index per option, because each vector holds that option's values alone. For --hex a
    // --section b --hex c the walk takes hexes[0], sections[0] and hexes[1], which restores a, b,
    // c.
    std::size_t sectionIndex = 0, elfIndex = 0, hexIndex = 0;
    // Other options such as --product turn up in the parse order too and match no branch.
    for (const CLI::Option* option : command.parse_order()) {
      if (option == section) {
        // at() throws if the parse order holds more entries than values, where [] would read past
        // the end.
        options->inputs.push_back({InputKind::SECTION, options->sections.at(sectionIndex++)});
      } else if (option == elf) {
        options->inputs.push_back({InputKind::ELF, options->elfs.at(elfIndex++)});
      } else if (option == hex) {
        options->inputs.push_back({InputKind::HEX, options->hexes.at(hexIndex++)});
      }
    }
    return RunPack(*options, console);
  };
}

}  // namespace velora::cli
