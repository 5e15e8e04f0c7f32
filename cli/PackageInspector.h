// The engine's package walk as the command line shows it: the package named by an argument,
// walked by the engine, and the walk's failure and warnings put into sentences for people and
// short names for scripts. Nothing about the package is decided here.
#pragma once

#include <string>

#include "engine/package/PackageReport.h"

namespace velora::cli {

// Walks the package named by `argument` (its bytes on POSIX, UTF-8 text on Windows) with the
// engine's walk, the one behind upgrade_CheckFile and the run.
PackageReport InspectPackageFile(const std::string& argument);

// Why the package is invalid, in one sentence; empty when it is valid. `argument` names the
// file as the user gave it; for a file that could not be read, the system is asked why.
std::string FailureReason(const PackageReport& report, const std::string& argument);

// The warning in one sentence.
std::string WarningMessage(const PackageWarning& warning);

// Short stable names for scripts ("truncated-data", "overlap", ...).
const char* WarningKindName(WarningKind kind);
const char* WalkFailureName(WalkFailure kind);

}  // namespace velora::cli
