// What `velora flash` checks before it starts a run: packages the run would refuse or that
// would leave part of the device erased. Pure: the caller prints the sentences.
#pragma once

#include <string>
#include <vector>

#include "cli/PackageInspector.h"

namespace velora::cli {

// One sentence per reason not to flash a readable, well-formed package; empty when there is
// none. Every section counts, however many the package holds. `velora flash` refuses such a
// package before the device is touched (exit 3) unless --force is given.
std::vector<std::string> PreflightRefusals(const PackageReport& report);

}  // namespace velora::cli
