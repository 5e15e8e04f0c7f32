// The subcommands of `velora`. Each XCommand.cpp adds its own subcommand to the parser
// (AddXCommand): options, special cases and the function that runs it. main.cpp keeps the
// table of them.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/common/ExitCodes.h"

namespace CLI {
class App;
}

namespace velora::cli {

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
// subcommand.
using AddCommand = CommandRun (*)(CLI::App& command);

CommandRun AddCheckCommand(CLI::App& command);
CommandRun AddInspectCommand(CLI::App& command);
CommandRun AddPackCommand(CLI::App& command);
CommandRun AddFlashCommand(CLI::App& command);
CommandRun AddInfoCommand(CLI::App& command);
CommandRun AddListCommand(CLI::App& command);
CommandRun AddRecordCommand(CLI::App& command);
CommandRun AddSimCommand(CLI::App& command);

}  // namespace velora::cli
