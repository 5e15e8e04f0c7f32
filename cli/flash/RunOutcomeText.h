// A device's result as the command line shows it: the station's result of the run
// (station/RunResult.h), whose words come from the engine. Nothing here decides anything.
#pragma once

#include "cli/flash/FlashOutcome.h"
#include "engine/RunOutcome.h"

namespace velora::cli {

// ok, exit code, result word, the engine's message and the reason, stage, fault word, warnings
// and digest from the run's record.
FlashOutcome FlashOutcomeOf(const DeviceIdentity& device, const RunOutcome& run);

}  // namespace velora::cli
