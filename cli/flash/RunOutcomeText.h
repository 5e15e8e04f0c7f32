// A device's result as the command line shows it, from the run's own record; the words come
// from the engine (engine/RunOutcomeText.h), where the C interface takes them too. Nothing here
// asks the device again or guesses.
#pragma once

#include "cli/flash/FlashOutcome.h"
#include "engine/RunOutcome.h"

namespace velora::cli {

// ok, exit code, result word, the engine's message and the reason, stage, fault word, warnings
// and digest from the run's record, as the engine and the device layer word them.
FlashOutcome FlashOutcomeOf(const DeviceIdentity& device, const RunOutcome& run);

// The exit code a run's ending alone gives: 0 ok; 3 for a package refused before anything was
// erased (malformed, another product, a request the platform cannot carry); 4 when no device
// is at the path (as velora info decides it); 1 for every other failure.
int ExitCodeOf(const RunOutcome& run);

}  // namespace velora::cli
