// velora: the command-line front end of the upgrade engine. Each subcommand adds itself to the
// parser (Commands.h); this file holds their table, the options of the whole program and help.
#ifdef _WIN32
#include <windows.h>
#endif

#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "VeloraVersion.h"
#include "base/Utf8.h"
#include "cli/common/Commands.h"
#include "cli/common/IgnoredSettings.h"
#include "cli/common/Output.h"
#include "cli/common/Terminal.h"
#include "cli/common/VerboseDiagnostics.h"
#include "sim/Simulator.h"
#include "sim/backend/SimBackend.h"

namespace {

using namespace velora::cli;

constexpr const char* VERSION = "velora " VELORA_VERSION_STRING;

struct Subcommand {
  const char* name;
  AddCommand add;
};

// In the order --help lists them.
constexpr Subcommand SUBCOMMANDS[] = {
    {"check", AddCheckCommand},   {"inspect", AddInspectCommand}, {"pack", AddPackCommand},
    {"flash", AddFlashCommand},   {"info", AddInfoCommand},       {"list", AddListCommand},
    {"record", AddRecordCommand}, {"sim", AddSimCommand},
};

// The subcommands as the messages name them, help among them.
constexpr std::string_view SUBCOMMAND_LIST =
    "check, inspect, flash, info, list, record, pack, sim, help";

constexpr bool ListsEverySubcommand() {
  for (const Subcommand& subcommand : SUBCOMMANDS) {
    if (SUBCOMMAND_LIST.find(subcommand.name) == std::string_view::npos) return false;
  }
  return true;
}
static_assert(ListsEverySubcommand(), "a subcommand is missing from SUBCOMMAND_LIST");

bool IsSubcommand(const std::string& word) {
  for (const Subcommand& subcommand : SUBCOMMANDS) {
    if (word == subcommand.name) return true;
  }
  return word == "help";
}

// Help for the whole program, or with `topic` for one subcommand.
int ShowHelp(CLI::App& app, const CLI::App& helpCommand, const std::vector<std::string>& topic,
             Output& usage) {
  const std::string list(SUBCOMMAND_LIST);
  if (topic.empty()) {
    // The whole program's help, also when the help subcommand is the one selected.
    const std::string help =
        app.get_formatter()->make_help(&app, "velora", CLI::AppFormatMode::Normal);
    if (!helpCommand) {
      std::cerr << help;
      return usage.Error(EXIT_USAGE, "a subcommand is required", "the subcommands are " + list);
    }
    std::cout << help;
    return EXIT_OK;
  }
  if (!IsSubcommand(topic.front()) || topic.front() == "help") {
    return usage.Error(EXIT_USAGE, "unknown subcommand '" + topic.front() + "'",
                       "the subcommands are " + list);
  }
  std::cout << app.get_subcommand(topic.front())->help();
  return EXIT_OK;
}

int Run(const std::vector<std::string>& args) {
  bool jsonWanted = false;
  for (std::size_t i = 1; i < args.size(); ++i) jsonWanted = jsonWanted || args[i] == "--json";

  Console console = StandardConsole();
  Output usage(console, "", jsonWanted, false);

  // Every subcommand may meet simulated devices ("sim:" paths, VELORA_SIM_DEVICES).
  if (!velora::sim::JoinDeviceLayer()) {
    return usage.Error(EXIT_FAILED, "cannot start", "not enough memory for the device table");
  }

  // The first word that is no option names the subcommand; say so when it names none.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].empty() || args[i][0] == '-') continue;
    if (IsSubcommand(args[i])) break;
    return usage.Error(
        EXIT_USAGE, "unknown subcommand '" + args[i] + "'",
        "the subcommands are " + std::string(SUBCOMMAND_LIST) + "; see velora --help");
  }

  CLI::App app{std::string("velora: firmware upgrade tool for a USB device in bootloader mode.\n") +
                   ExitCodesHelp(),
               "velora"};
  app.set_version_flag("-V,--version", VERSION);
  app.require_subcommand(0, 1);
  // A path such as /data/firmware.bin is a path on Windows too, not an option; subcommands
  // take this over when they are added.
  app.allow_windows_style_options(false);

  bool verbose = false;
  app.add_flag("--verbose", verbose, "Show the engine's diagnostic lines on stderr");

  std::vector<std::pair<CLI::App*, CommandRun>> commands;
  for (const Subcommand& subcommand : SUBCOMMANDS) {
    CLI::App* command = app.add_subcommand(subcommand.name);
    command->set_version_flag("-V,--version", VERSION);
    command->fallthrough();  // --verbose may follow the subcommand
    commands.emplace_back(command, subcommand.add(*command));
  }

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

  if (*helpCmd || app.get_subcommands().empty()) return ShowHelp(app, *helpCmd, helpTopic, usage);

  ReportIgnoredSettings(usage);
  // Nothing here reads what simulated devices received; a station would keep it for days.
  velora::sim::KeepRequestsInMemory(false);
  const VerboseDiagnostics diagnostics(verbose);
  for (const auto& [command, run] : commands) {
    if (*command) return run(console);
  }
  return EXIT_USAGE;  // not reached: one subcommand is selected by now
}

}  // namespace

#ifdef _WIN32
// The console shows our UTF-8 while we run and the code page it had before afterwards (the
// setting belongs to the console, which outlives us).
class ConsoleOutputUtf8 {
 public:
  ConsoleOutputUtf8() : m_before(GetConsoleOutputCP()) { SetConsoleOutputCP(CP_UTF8); }
  ~ConsoleOutputUtf8() {
    std::cout.flush();
    std::cerr.flush();
    if (m_before != 0) SetConsoleOutputCP(m_before);
  }
  ConsoleOutputUtf8(const ConsoleOutputUtf8&) = delete;
  ConsoleOutputUtf8& operator=(const ConsoleOutputUtf8&) = delete;

 private:
  UINT m_before;
};

// Arguments arrive as UTF-16 so that any file name works; they are carried as UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(velora::base::WideToUtf8ForDisplay(argv[i]));
  const ConsoleOutputUtf8 utf8;
  try {
    return Run(args);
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
