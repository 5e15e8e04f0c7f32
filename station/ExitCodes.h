// The exit codes of velora, which a result line also carries (the code that board's result
// alone would give). The command line's table (cli/common/ExitCodes.h) gives their meanings.
#pragma once

namespace velora {

enum ExitCode : int {
  EXIT_OK = 0,
  EXIT_FAILED = 1,           // the operation ran and failed (flash, query, pack, unreadable file)
  EXIT_USAGE = 2,            // bad arguments, or more than one device could be meant
  EXIT_INVALID_PACKAGE = 3,  // the package is structurally invalid or refused before flashing
  EXIT_NO_DEVICE = 4,        // no device found (or waiting for one timed out)
  EXIT_HANGUP = 129,         // ended by a hang-up (SIGHUP)
  EXIT_INTERRUPTED = 130,    // ended by Ctrl-C
  EXIT_TERMINATED = 143,     // ended by a termination request (SIGTERM)
};

}  // namespace velora
