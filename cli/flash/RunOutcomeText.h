// What the command line says about a run: the stable result word, the reason in one
// sentence and the warnings, all taken from the run's own record (engine/RunOutcome.h).
// Nothing here asks the device again or guesses.
#pragma once

#include <string>
#include <vector>

#include "cli/flash/FlashOutcome.h"
#include "engine/RunOutcome.h"

namespace velora::cli {

// "ok", "file-error", "device-error", "erase-error", "write-error".
const char* ResultWord(std::int32_t finalEvent);

// "finished", "package", "open", "product-query", "product-mismatch", "capability", "erase",
// "write", "status", "package-changed".
const char* StageWord(RunStage stage);

// Why the run ended as it did, in one sentence; `devicePath` (UTF-8) names the device.
std::string RunReason(const RunOutcome& outcome, const std::string& devicePath);

// One sentence per warning.
std::vector<std::string> RunWarnings(const RunOutcome& outcome);

// A device's result as every output shows it: ok, exit code, result word, the engine's message
// and the reason, stage, warnings and digest from the run's record.
FlashOutcome FlashOutcomeOf(const DeviceIdentity& device, const RunOutcome& run);

}  // namespace velora::cli
