/*
 * Builds the --help list of exit codes from the shared table, wrapped to fit, and words the
 * request that stopped a command.
 */
#include "cli/common/ExitCodes.h"

namespace velora::cli {

std::string ExitCodesHelp() {
  std::string text = "Exit codes:";
  std::size_t lineLength = text.size();
  bool first = true;
  for (const ExitCodeMeaning& entry : EXIT_CODE_TABLE) {
    std::string item = std::to_string(entry.code) + " " + std::string(entry.brief);
    item += (&entry == &EXIT_CODE_TABLE[std::size(EXIT_CODE_TABLE) - 1]) ? "." : ",";
    // Lines of at most 96 characters, as the rest of the help.
    if (!first && lineLength + 1 + item.size() > 96) {
      // The break replaces the separating space, which is the 1 in the test: 80 + 1 + 16 is 97, so
      // that item wraps.
      text += "\n";
      lineLength = 0;
    } else {
      text += " ";
      ++lineLength;
    }
    text += item;
    lineLength += item.size();
    first = false;
  }
  return text;
}

std::string_view StopRequestName(int exitCode) {
  switch (exitCode) {
    case EXIT_TERMINATED: return "a termination request";
    case EXIT_HANGUP: return "a hang-up";
    default: return "Ctrl-C";
  }
}

}  // namespace velora::cli
