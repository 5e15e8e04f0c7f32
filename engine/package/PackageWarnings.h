// What a firmware engineer should know about a package before flashing it: sections cut short,
// overlapping or beyond the device's address window, area types that are not written, bytes
// the engine ignores. Data only; the front ends word it.
#pragma once

#include <vector>

#include "engine/package/PackageReport.h"

namespace velora {

// The warnings for the report's listed sections, its trailing bytes, its total and the
// refusals past the listing; the walk fills report.warnings with them.
std::vector<PackageWarning> CollectWarnings(const PackageReport& report);

}  // namespace velora
