// velora: the command-line front end of the upgrade engine.
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "VeloraVersion.h"
#include "base/Utf8.h"
#include "cli/Commands.h"
#include "cli/DriverFailureText.h"
#include "cli/JsonEvents.h"
#include "cli/Output.h"
#include "device/discovery/DeviceDiscovery.h"
#include "device/discovery/OpenDiscovery.h"
#include "engine/host/Diagnostics.h"

namespace {

using namespace velora::cli;

constexpr const char* VERSION = "velora " VELORA_VERSION_STRING;
constexpr const char* DEVICE_ENV = "VELORA_DEVICE";
constexpr const char* SUBCOMMANDS[] = {"check", "inspect", "flash", "info", "list", "pack", "help"};

constexpr const char* DEVICE_HELP =
    "Device path of the bootloader ('sim:...' reaches the simulator). Default: the VELORA_DEVICE "
    "environment "
    "variable, else the one matching device present";

// Engine diagnostics on stderr while --verbose is in force; removed again on every path.
class VerboseDiagnostics {
 public:
  explicit VerboseDiagnostics(bool on) : m_on(on) {
    if (!m_on) return;
    velora::host::SetDiagnosticSink([](const wchar_t* line) {
      const std::string text = velora::WideToUtf8ForDisplay(line);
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

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  if (_isatty(_fileno(stream)) == 0) return false;
  // The live progress lines move the cursor with escape sequences, which a console shows as
  // such only once asked to; a console that cannot gets plain lines instead.
  HANDLE console = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return ::isatty(fileno(stream)) == 1;
#endif
}

// Width of the terminal on stderr; 0 when it is none or does not say.
int ErrColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
#else
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
#endif
}

CLI::App* AddSubcommand(CLI::App& app, const char* name, const std::string& description) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->set_version_flag("-V,--version", VERSION);
  sub->fallthrough();  // --verbose may follow the subcommand
  return sub;
}

bool IsSubcommand(const std::string& word) {
  for (const char* name : SUBCOMMANDS) {
    if (word == name) return true;
  }
  return false;
}

std::string SubcommandList() {
  std::string list;
  for (const char* name : SUBCOMMANDS) list += std::string(list.empty() ? "" : ", ") + name;
  return list;
}

// "--wait" alone waits without a limit; "--wait=SECONDS" is its only form with a value, so
// that the package after a bare --wait is never taken for the seconds.
std::vector<std::string> NormaliseArguments(std::vector<std::string> args) {
  for (std::string& arg : args) {
    if (arg == "--wait") arg = "--wait=inf";
  }
  return args;
}

void AddDeviceChoice(CLI::App* sub, std::vector<std::string>& devices, std::string& serial,
                     std::vector<std::string>& match) {
  sub->add_option("--device", devices, std::string(DEVICE_HELP) + "; flash takes it more than once")
      ->type_size(1)
      ->allow_extra_args(false);
  sub->add_option("--serial", serial, "The present device with this USB serial number");
  sub->add_option("--match", match,
                  "VID:PID (hex): also list devices with this USB id (repeatable)")
      ->type_size(1)
      ->allow_extra_args(false);
}

// Simulated devices when VELORA_SIM_DEVICES is set, else the platform's.
DiscoveryFactory PlatformDiscovery() {
  return [] { return velora::discovery::OpenDiscovery(); };
}

int Run(std::vector<std::string> args) {
  args = NormaliseArguments(std::move(args));
  bool jsonWanted = false;
  for (std::size_t i = 1; i < args.size(); ++i) jsonWanted = jsonWanted || args[i] == "--json";

  Console console{std::cout, std::cerr, IsTerminal(stdout), IsTerminal(stderr), ErrColumns()};
  Output usage(console, "", jsonWanted, false);

  // The first word that is no option names the subcommand; say so when it names none.
  std::string firstWord;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].empty() && args[i][0] != '-') {
      firstWord = args[i];
      break;
    }
  }
  if (!firstWord.empty() && !IsSubcommand(firstWord)) {
    return usage.Error(EXIT_USAGE, "unknown subcommand '" + firstWord + "'",
                       "the subcommands are " + SubcommandList() + "; see velora --help");
  }

  CLI::App app{std::string("velora: firmware upgrade tool for a USB device in bootloader mode.\n") +
                   EXIT_CODES_HELP,
               "velora"};
  app.set_version_flag("-V,--version", VERSION);
  app.require_subcommand(0, 1);

  bool verbose = false;
  app.add_flag("--verbose", verbose, "Show the engine's diagnostic lines on stderr");

  CheckOptions check;
  CLI::App* checkCmd =
      AddSubcommand(app, "check", "Validate a package's structure; exit 0 when valid, 3 when not");
  checkCmd->add_option("PACKAGE", check.package, "Firmware package file")->required();

  InspectOptions inspect;
  CLI::App* inspectCmd =
      AddSubcommand(app, "inspect", "Show a package's header, sections, total and warnings");
  inspectCmd->add_option("PACKAGE", inspect.package, "Firmware package file")->required();
  inspectCmd->add_flag("--json", inspect.json, "One JSON object instead of text");

  PackOptions pack;
  CLI::App* packCmd = AddSubcommand(app, "pack", "Build a package from data files");
  packCmd
      ->add_option("--product", pack.product,
                   "Product id the package is built for (decimal or 0x-hex)")
      ->required();
  packCmd
      ->add_option("-o,--output", pack.output,
                   "Package file to write (replaced only when complete)")
      ->required();
  packCmd
      ->add_option(
          "--section", pack.sections,
          "ADDR:AREA:FILE[:INFOHEX], once per section, in package order. ADDR and AREA decimal "
          "or 0x-hex; INFOHEX up to 32 hex digits in pairs, zero-padded to 16 bytes. A FILE "
          "containing ':' needs a trailing ':'")
      ->allow_extra_args(false);

  FlashOptions flash;
  std::string waitText;
  CLI::App* flashCmd =
      AddSubcommand(app, "flash",
                    std::string("Upgrade one device, several at once, or each device as it is "
                                "plugged in.\n") +
                        EXIT_CODES_HELP);
  AddDeviceChoice(flashCmd, flash.devices, flash.serial, flash.match);
  flashCmd->add_option("PACKAGE", flash.package, "Firmware package file")->required();
  flashCmd->add_flag("--all", flash.all,
                     "Flash every matching device present, each on its own thread");
  flashCmd->add_option(
      "--wait", waitText,
      "--wait[=SECONDS]: wait for a matching device to be plugged in (no limit without SECONDS); "
      "exit 4 when none came");
  flashCmd->add_flag("--repeat", flash.repeat,
                     "After each device, wait for the next one; a device counts again only after "
                     "it was unplugged");
  flashCmd->add_option("--count", flash.count, "With --repeat: stop after N devices");
  flashCmd->add_flag(
      "--dry-run", flash.dryRun,
      "Check package and device and show what would be erased and written; change nothing");
  flashCmd->add_option("--record", flash.record,
                       "Append one JSON line per device and attempt to FILE");
  flashCmd->add_flag("--json", flash.json,
                     "JSON lines: results on stdout, progress and warnings on stderr");
  flashCmd->add_flag("-q,--quiet", flash.quiet, "Show only the results");
  flashCmd->add_flag("--force", flash.force,
                     "Start the run even when velora refuses the package; the engine itself still "
                     "refuses sections cut short, beyond the device's address range or of an area "
                     "type above 255 that reaches area 1 or 2");

  InfoOptions info;
  CLI::App* infoCmd =
      AddSubcommand(app, "info", "Show the device's product id, texts and ODM type");
  AddDeviceChoice(infoCmd, info.devices, info.serial, info.match);
  infoCmd->add_flag("--json", info.json, "One JSON object instead of text");

  ListOptions list;
  CLI::App* listCmd = AddSubcommand(
      app, "list", "List the bootloader devices present (class 0xFE/0x01 interfaces)");
  listCmd->add_flag("--json", list.json,
                    "One JSON array of objects (with --watch: one object per line)");
  listCmd
      ->add_option("--match", list.match,
                   "VID:PID (hex): also list devices with this USB id (repeatable)")
      ->type_size(1)
      ->allow_extra_args(false);
  listCmd->add_flag(
      "--watch", list.watch,
      "Keep running: '+ PATH ...' on each arrival, '- PATH' on each removal, until Ctrl-C");

  std::vector<std::string> helpTopic;
  CLI::App* helpCmd =
      app.add_subcommand("help", "Show this help, or a subcommand's: velora help flash");
  helpCmd->add_option("SUBCOMMAND", helpTopic, "The subcommand to explain");

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return EXIT_OK;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return EXIT_OK;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      return app.exit(e) == 0 ? EXIT_OK : EXIT_USAGE;
    }
    return usage.Error(EXIT_USAGE, "bad arguments", e.what());
  }

  if (*helpCmd || app.get_subcommands().empty()) {
    if (helpTopic.empty()) {
      // The whole program's help, also when the help subcommand is the one selected.
      const std::string help =
          app.get_formatter()->make_help(&app, "velora", CLI::AppFormatMode::Normal);
      if (!*helpCmd) {
        std::cerr << help;
        return usage.Error(EXIT_USAGE, "a subcommand is required",
                           "the subcommands are " + SubcommandList());
      }
      std::cout << help;
      return EXIT_OK;
    }
    if (!IsSubcommand(helpTopic.front()) || helpTopic.front() == "help") {
      return usage.Error(EXIT_USAGE, "unknown subcommand '" + helpTopic.front() + "'",
                         "the subcommands are " + SubcommandList());
    }
    std::cout << app.get_subcommand(helpTopic.front())->help();
    return EXIT_OK;
  }

  const VerboseDiagnostics diagnostics(verbose);
  const DriverFailureWatch driverFailures(verbose, std::cerr);
  if (*checkCmd) return RunCheck(check, console);
  if (*inspectCmd) return RunInspect(inspect, console);
  if (*packCmd) return RunPack(pack, console);
  if (*listCmd) {
    list.openDiscovery = PlatformDiscovery();
    return RunList(list, console);
  }

  std::vector<std::string>& devices = *flashCmd ? flash.devices : info.devices;
  if (devices.empty()) {
    const char* fromEnvironment = std::getenv(DEVICE_ENV);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0' &&
        (*flashCmd ? flash.serial : info.serial).empty() &&
        !(*flashCmd && (flash.all || flash.repeat))) {
      devices.push_back(fromEnvironment);
    }
  }
  if (*flashCmd) {
    if (!waitText.empty()) {
      char* end = nullptr;
      const double seconds = std::strtod(waitText.c_str(), &end);
      if (end == waitText.c_str() || *end != '\0') {
        return Output(console, "flash", flash.json, false)
            .Error(EXIT_USAGE, "bad arguments", "--wait takes a number of seconds: --wait=SECONDS");
      }
      flash.waitSeconds = seconds;
    }
    flash.openDiscovery = PlatformDiscovery();
    return RunFlash(flash, console);
  }
  info.openDiscovery = PlatformDiscovery();
  return RunInfo(info, console);
}

}  // namespace

#ifdef _WIN32
// Arguments arrive as UTF-16 so that any file name works; they are carried as UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(velora::WideToUtf8ForDisplay(argv[i]));
  SetConsoleOutputCP(CP_UTF8);
  try {
    return Run(std::move(args));
  } catch (const std::exception& e) {
    std::cerr << "velora: " << e.what() << "\n";
    return EXIT_FAILED;
  }
}
#else
int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "velora: " << e.what() << "\n";
    return EXIT_FAILED;
  }
}
#endif
