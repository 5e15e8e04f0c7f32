// flash --dry-run: everything a run would check, and the plan of what it would erase and
// write, with nothing sent that changes the device: the run's own checks before its first
// erase (package, device, product, and whether every request can be carried), no more.
#pragma once

#include <string>

#include "cli/flash/FlashOutcome.h"
#include "engine/package/Package.h"

namespace velora::cli {

struct DryRunResult {
  FlashOutcome outcome;  // ok when a run would find the device and the package fit
  Json plan;             // the "dry-run" JSON event
  std::string text;      // the same for people, several lines
};

// `packageObject` is the package as the command read it; the checks use it, not the file.
DryRunResult PlanFlash(const DeviceIdentity& device, const PackageIdentity& package,
                       const Package& packageObject);

}  // namespace velora::cli
