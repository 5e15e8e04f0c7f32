// velora: the command-line front end of the upgrade engine.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/Utf8.h"
#include "engine/host/Diagnostics.h"

namespace {

using namespace velora::cli;

constexpr const char* VERSION = "velora 1.0.0.1";
constexpr const char* DEVICE_ENV = "VELORA_DEVICE";

constexpr const char* DEVICE_HELP =
    "Device path of the bootloader (a path starting with 'sim:' reaches the simulator). "
    "Default: the VELORA_DEVICE environment variable; one of the two is required.";

// --device, else $VELORA_DEVICE; empty when neither names a device.
std::string ChooseDevice(const std::string& option) {
  if (!option.empty()) return option;
  const char* fromEnvironment = std::getenv(DEVICE_ENV);
  return fromEnvironment != nullptr ? fromEnvironment : "";
}

// Engine diagnostics on stderr while --verbose is in force; removed again on every path.
class VerboseDiagnostics {
 public:
  explicit VerboseDiagnostics(bool on) : m_on(on) {
    if (!m_on) return;
    velora::host::SetDiagnosticSink([](const wchar_t* line) {
      const std::string text = WideToUtf8(line);
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    });
  }
  ~VerboseDiagnostics() {
    if (m_on) velora::host::SetDiagnosticSink({});
  }
  VerboseDiagnostics(const VerboseDiagnostics&) = delete;
  VerboseDiagnostics& operator=(const VerboseDiagnostics&) = delete;

 private:
  bool m_on;
};

CLI::App* AddSubcommand(CLI::App& app, const char* name, const char* description) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->set_version_flag("--version", VERSION);
  sub->fallthrough();  // --verbose may follow the subcommand
  return sub;
}

int Run(int argc, char** argv) {
  CLI::App app{"velora: firmware upgrade tool for a USB device in bootloader mode.\n"
               "Exit codes: 0 success, 1 the operation failed, 2 bad arguments, 3 invalid package.",
               "velora"};
  app.set_version_flag("--version", VERSION);
  app.require_subcommand(1, 1);

  bool verbose = false;
  app.add_flag("--verbose", verbose, "Show the engine's diagnostic lines on stderr");

  CheckOptions check;
  CLI::App* checkCmd = AddSubcommand(app, "check", "Validate a package's structure; exit 0 when valid, 3 when not");
  checkCmd->add_option("PACKAGE", check.package, "Firmware package file")->required();

  InspectOptions inspect;
  CLI::App* inspectCmd =
      AddSubcommand(app, "inspect", "Show a package's header, sections, total and warnings");
  inspectCmd->add_option("PACKAGE", inspect.package, "Firmware package file")->required();
  inspectCmd->add_flag("--json", inspect.json, "One JSON object instead of text");

  PackOptions pack;
  CLI::App* packCmd = AddSubcommand(app, "pack", "Build a package from data files");
  packCmd->add_option("--product", pack.product, "Product id the package is built for (decimal or 0x-hex)")
      ->required();
  packCmd->add_option("-o,--output", pack.output, "Package file to write (replaced only when complete)")
      ->required();
  packCmd
      ->add_option("--section", pack.sections,
                   "ADDR:AREA:FILE[:INFOHEX], once per section, in package order. ADDR and AREA decimal "
                   "or 0x-hex; INFOHEX up to 32 hex digits in pairs, zero-padded to 16 bytes. A FILE "
                   "containing ':' needs a trailing ':'")
      ->allow_extra_args(false);

  FlashOptions flash;
  CLI::App* flashCmd = AddSubcommand(app, "flash", "Upgrade the device with a package");
  flashCmd->add_option("--device", flash.device, DEVICE_HELP);
  flashCmd->add_option("PACKAGE", flash.package, "Firmware package file")->required();
  flashCmd->add_flag("--json", flash.json, "One JSON object per line for each event");
  flashCmd->add_flag("--force", flash.force, "Flash even when the last section's data is cut short");

  InfoOptions info;
  CLI::App* infoCmd = AddSubcommand(app, "info", "Show the device's product type, texts and ODM type");
  infoCmd->add_option("--device", info.device, DEVICE_HELP);
  infoCmd->add_flag("--json", info.json, "One JSON object instead of text");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? EXIT_OK : EXIT_USAGE;
  }

  const VerboseDiagnostics diagnostics(verbose);
  Console console{std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1};

  if (*checkCmd) return RunCheck(check, console);
  if (*inspectCmd) return RunInspect(inspect, console);
  if (*packCmd) return RunPack(pack, console);
  if (*flashCmd || *infoCmd) {
    std::string& device = *flashCmd ? flash.device : info.device;
    device = ChooseDevice(device);
    if (device.empty()) {
      std::cerr << "velora: no device given: use --device PATH or set " << DEVICE_ENV << "\n";
      return EXIT_USAGE;
    }
    return *flashCmd ? RunFlash(flash, console) : RunInfo(info, console);
  }
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "velora: " << e.what() << "\n";
    return EXIT_FAILED;
  }
}
