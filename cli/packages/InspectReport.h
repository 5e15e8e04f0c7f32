// Renders the engine's PackageReport for people (aligned text) and for scripts (JSON).
#pragma once

#include <iosfwd>
#include <string>

#include "engine/package/PackageReport.h"
#include "station/Json.h"

namespace velora::cli {

// `path` names the package as the user gave it.
void WriteInspectionText(const PackageReport& report, const std::string& path, std::ostream& out);
Json InspectionToJson(const PackageReport& report, const std::string& path);
Json WarningToJson(const PackageWarning& warning);

}  // namespace velora::cli
