// What a run's record means, in words: the stable result and stage words, why the run ended
// in one sentence (what the transport met worded by FaultText) and its warnings. What a
// package's walk found is worded in engine/package/PackageTexts.h.
// The command line, the C interface and the Python package all say it this way; nothing here
// asks the device again or guesses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/DriverFailureText.h"
#include "engine/RunOutcome.h"
#include "engine/package/PackageReport.h"
#include "engine/package/PackageTexts.h"  // the package's own sentences

namespace velora {

// "ok", "file-error", "device-error", "erase-error", "write-error".
const char* ResultWord(std::int32_t finalEvent);

// "finished", "package", "open", "product-query", "product-mismatch", "capability", "erase",
// "write", "status", "package-changed".
const char* StageWord(RunStage stage);

// Why the run ended as it did, in one sentence; `devicePath` (UTF-8) names the device.
std::string RunReason(const RunOutcome& outcome, const std::string& devicePath);

// One sentence per warning.
std::vector<std::string> RunWarnings(const RunOutcome& outcome);

}  // namespace velora
