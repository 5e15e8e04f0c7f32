// flash --dry-run: everything a run would check, and the plan of what it would erase and
// write, with nothing sent that changes the device. The package has been validated; the
// device is opened and asked for its product reply (product id and block sizes) only.
#pragma once

#include <string>

#include "cli/FlashOutcome.h"
#include "engine/package/PackageReport.h"

namespace velora::cli {

struct DryRunResult {
  FlashOutcome outcome;  // ok when a run would find the device and the package fit
  Json plan;             // the "dry-run" JSON event
  std::string text;      // the same for people, several lines
};

DryRunResult PlanFlash(const DeviceIdentity& device, const PackageReport& report,
                       const PackageIdentity& package);

}  // namespace velora::cli
