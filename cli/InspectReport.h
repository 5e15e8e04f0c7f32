// Renders the engine's PackageReport for people (aligned text) and for scripts (JSON).
#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/PackageInspector.h"

namespace velora::cli {

// Keys stay in the order they are added, which keeps the output readable.
using Json = nlohmann::ordered_json;

// `path` names the package as the user gave it.
void WriteInspectionText(const PackageReport& report, const std::string& path, std::ostream& out);
Json InspectionToJson(const PackageReport& report, const std::string& path);
Json WarningToJson(const PackageWarning& warning);

// One line of JSON that survives any bytes in its strings (invalid UTF-8 is replaced).
std::string JsonLine(const Json& value);

}  // namespace velora::cli
