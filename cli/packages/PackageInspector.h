// The engine's package as the command line reads it: the package named by an argument, read
// once by the engine, and why a file could not be read at all, as the system tells it. Nothing
// about the package is decided or worded here (engine/package/PackageTexts.h words it).
#pragma once

#include <memory>
#include <string>

#include "engine/package/Package.h"
#include "engine/package/PackageReport.h"
#include "engine/package/PackageTexts.h"

namespace velora::cli {

// Reads the package named by `argument` (its bytes on POSIX, UTF-8 text on Windows) once, as
// the engine's package object: the command line opens the file and the engine takes it over.
// Never null; a file that cannot be opened gives a package whose report says why.
std::shared_ptr<const Package> ReadPackageArgument(const std::string& argument);

// The report of ReadPackageArgument(argument).
PackageReport InspectPackageFile(const std::string& argument);

// Why the package is invalid, in one sentence; empty when it is valid. `argument` names the
// file as the user gave it; for a file that could not be read, the system is asked why.
std::string FailureReason(const PackageReport& report, const std::string& argument);

}  // namespace velora::cli
