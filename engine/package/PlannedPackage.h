// A package judged before it is written: `velora pack` knows every header and every section's
// length before it copies a byte, and asks the package walk about exactly those bytes, so that
// it never writes a package the walk or the run would refuse.
#pragma once

#include <vector>

#include "engine/package/PackageFormat.h"
#include "engine/package/PackageReport.h"

namespace velora {

// The walk's report of the package made of `header` and `sections` in this order, each followed
// by its full `length` of data. Its header's sectionCount is taken from `sections`.
PackageReport WalkPlannedPackage(PackageHeader header, const std::vector<SectionHeader>& sections);

}  // namespace velora
