// What a package's walk found, in words: why a file is no valid package, the refusals a
// package meets before anything is erased, and each warning. The command line, the C interface
// and the Python package all say it this way; they add only what the system says about a file
// they could not open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/package/PackageReport.h"

namespace velora {

// Why the walk found the file no valid package (empty for one that is valid): the file's size
// and the offsets where the structure breaks.
std::string WalkFailureText(const PackageReport& report);

// Why the run refuses a package the walk found (a section cut short, past the address window,
// with an area type the device would misread).
std::string RunRefusalText(const RunRefusalAt& refusal);

// One sentence per kind of the run's refusals, for its first section, each ending "Nothing was
// erased"; empty when the run would start. Every section counts, however many the package
// holds.
std::vector<std::string> RunRefusalTexts(const PackageReport& report);

// Why a package being built must not be written (PackageReport::RefusedForBuild): the walk's
// failure, the run's refusals and each two sections that would write the same device
// addresses, naming both by `sectionName` (the builder knows where each came from) with the
// range of addresses in its header.
std::vector<std::string> BuildRefusalTexts(
    const PackageReport& report, const std::function<std::string(std::uint32_t)>& sectionName);

// The warning in one sentence.
std::string WarningText(const PackageWarning& warning);

// Short stable names for scripts ("truncated-data", "overlap", ...).
const char* WarningKindName(WarningKind kind);
const char* WalkFailureName(WalkFailure kind);

}  // namespace velora
