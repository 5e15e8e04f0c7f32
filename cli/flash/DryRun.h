// flash --dry-run: everything a run would check, and the plan of what it would erase and
// write, with nothing sent that changes the device: the run's own checks before its first
// erase (package, device, product, and whether every request can be carried), no more.
#pragma once

#include <string>

#include "cli/flash/FlashOutcome.h"
#include "engine/package/PackageReport.h"

namespace velora::cli {

struct DryRunResult {
  FlashOutcome outcome;  // ok when a run would find the device and the package fit
  Json plan;             // the "dry-run" JSON event
  std::string text;      // the same for people, several lines
};

// `enginePackagePath` is the package as the engine opens it (PackageFile::EnginePath).
DryRunResult PlanFlash(const DeviceIdentity& device, const PackageReport& report,
                       const PackageIdentity& package, const std::wstring& enginePackagePath);

}  // namespace velora::cli
