// A device's result as the command line shows it, from the run's own record; the words come
// from the engine (engine/RunOutcomeText.h), where the C interface takes them too. Nothing here
// asks the device again or guesses.
#pragma once

#include "cli/flash/FlashOutcome.h"
#include "engine/RunOutcome.h"

namespace velora::cli {

// ok, exit code, result word, the engine's message and the reason, stage, warnings and digest
// from the run's record. An open that failed gets the command line's advice (permissions, the
// path's form) when it has some.
FlashOutcome FlashOutcomeOf(const DeviceIdentity& device, const RunOutcome& run);

// The exit code a run's ending alone gives: 0 ok; 3 for a package refused before anything was
// erased (malformed, another product, a request the platform cannot carry); 4 when no device
// is at the path; 1 for every other failure.
int ExitCodeOf(const RunOutcome& run);

}  // namespace velora::cli
