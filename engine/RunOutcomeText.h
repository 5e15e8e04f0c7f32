// What a run's record means, in words: the stable result and stage words, why the run ended
// in one sentence (what the transport met worded by FaultText), its warnings, why a file is no
// valid package and the refusals a package meets before anything is erased. The command line, the C
// interface and the Python package all say it this way; nothing here asks the device again or
// guesses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/DriverFailureText.h"
#include "engine/RunOutcome.h"
#include "engine/package/PackageReport.h"

namespace velora {

// "ok", "file-error", "device-error", "erase-error", "write-error".
const char* ResultWord(std::int32_t finalEvent);

// "finished", "package", "open", "product-query", "product-mismatch", "capability", "erase",
// "write", "status", "package-changed".
const char* StageWord(RunStage stage);

// Why the walk found the file no valid package (empty for one that is valid): the file's size
// and the offsets where the structure breaks.
std::string WalkFailureText(const PackageReport& report);

// Why the run refuses a package the walk found (a section cut short, past the address window,
// with an area type the device would misread).
std::string RunRefusalText(const RunRefusalAt& refusal);

// Why the run ended as it did, in one sentence; `devicePath` (UTF-8) names the device.
std::string RunReason(const RunOutcome& outcome, const std::string& devicePath);

// One sentence per warning.
std::vector<std::string> RunWarnings(const RunOutcome& outcome);

}  // namespace velora
