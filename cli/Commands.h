// The subcommands of `velora`. Each XCommand.cpp adds its own subcommand to the parser
// (AddXCommand): options, special cases and the function that runs it. main.cpp keeps the
// table of them.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace velora::cli {

// Exit codes shared by all subcommands.
enum ExitCode : int {
  EXIT_OK = 0,
  EXIT_FAILED = 1,           // the operation ran and failed (flash, query, pack, unreadable file)
  EXIT_USAGE = 2,            // bad arguments, or more than one device could be meant
  EXIT_INVALID_PACKAGE = 3,  // the package is structurally invalid or refused before flashing
  EXIT_NO_DEVICE = 4,        // no device found (or waiting for one timed out)
  EXIT_INTERRUPTED = 130,    // ended by Ctrl-C
};

// The exit codes as --help and the documentation list them.
inline constexpr const char* EXIT_CODES_HELP =
    "Exit codes: 0 success, 1 operation failed, 2 bad arguments or ambiguous device, 3 invalid "
    "package,\n"
    "4 no device (or waiting timed out), 130 interrupted.";

// Results go to `out`, progress, warnings and diagnostics to `err`.
struct Console {
  std::ostream& out;
  std::ostream& err;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
  int errColumns = 0;  // width of the terminal on stderr; 0 when unknown
};

// Runs a subcommand once the arguments are parsed: prints its results on the console and
// returns the process exit code.
using CommandRun = std::function<int(Console& console)>;

// How a subcommand joins the command line. `command` is its parser, named and given --help and
// --version; the function adds the description and the options, and returns what runs the
// subcommand. `args`, the whole command line before it is parsed, is there for an option with a
// form the parser does not know (flash's bare --wait).
using AddCommand = CommandRun (*)(CLI::App& command, std::vector<std::string>& args);

CommandRun AddCheckCommand(CLI::App& command, std::vector<std::string>& args);
CommandRun AddInspectCommand(CLI::App& command, std::vector<std::string>& args);
CommandRun AddPackCommand(CLI::App& command, std::vector<std::string>& args);
CommandRun AddFlashCommand(CLI::App& command, std::vector<std::string>& args);
CommandRun AddInfoCommand(CLI::App& command, std::vector<std::string>& args);
CommandRun AddListCommand(CLI::App& command, std::vector<std::string>& args);
CommandRun AddRecordCommand(CLI::App& command, std::vector<std::string>& args);
CommandRun AddSimCommand(CLI::App& command, std::vector<std::string>& args);

}  // namespace velora::cli
