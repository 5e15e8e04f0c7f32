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

}  // namespace velora::cli
