// The exit codes of every subcommand, in one table (the codes themselves are the station's,
// station/ExitCodes.h, whose result lines carry them): the help text,
// the words that say what stopped a command, and the documents (docs/json.md, the README and
// through it the man page) are all checked against it.
#pragma once

#include <string>
#include <string_view>

#include "station/ExitCodes.h"

namespace velora::cli {

// The codes, by their names, to every file of the command line.
using velora::ExitCode;
using enum velora::ExitCode;

struct ExitCodeMeaning {
  ExitCode code;
  std::string_view brief;    // a few words, for --help
  std::string_view meaning;  // the documents' sentence
};

inline constexpr ExitCodeMeaning EXIT_CODE_TABLE[] = {
    {EXIT_OK, "success", "success"},
    {EXIT_FAILED, "operation failed",
     "the operation failed (a flash, a query, an unreadable file)"},
    {EXIT_USAGE, "bad arguments or ambiguous device",
     "bad arguments, or more than one device could be meant (nothing was touched)"},
    {EXIT_INVALID_PACKAGE, "invalid package",
     "invalid package (structurally invalid, for another product, or refused before flashing)"},
    {EXIT_NO_DEVICE, "no device (or waiting timed out)",
     "no device found, a named device not there, or waiting for one timed out"},
    {EXIT_HANGUP, "hang-up (SIGHUP)",
     "ended by a hang-up (SIGHUP), after the runs in progress finished"},
    {EXIT_INTERRUPTED, "interrupted (Ctrl-C)", "interrupted by Ctrl-C"},
    {EXIT_TERMINATED, "terminated (SIGTERM)",
     "ended by a termination request (SIGTERM), after the runs in progress finished"},
};

// "Exit codes: 0 success, 1 operation failed, ...", for --help.
std::string ExitCodesHelp();

// What ended a command stopped by a request: "Ctrl-C", "a termination request", "a hang-up".
std::string_view StopRequestName(int exitCode);

}  // namespace velora::cli
