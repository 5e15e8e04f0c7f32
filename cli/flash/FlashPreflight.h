// What `velora flash` checks before it starts a run: the engine's walk refuses some packages
// although their structure holds, and the run would end at once with "open file fail!". Pure:
// the caller prints the sentences.
#pragma once

#include <string>
#include <vector>

#include "engine/package/PackageReport.h"

namespace velora::cli {

// One sentence per kind of refusal, for its first section, of a readable, well-formed package;
// empty when the run would start. Every section counts, however many the package holds.
// `velora flash` refuses such a package before the device is touched (exit 3) unless --force is
// given, and the run itself refuses it then.
std::vector<std::string> PreflightRefusals(const PackageReport& report);

}  // namespace velora::cli
