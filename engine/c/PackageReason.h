// Why a package is not structurally valid, in one English sentence (velora_check_reason).
#pragma once

#include <string>

#include "engine/package/PackageReport.h"

namespace velora::c_api {

// Empty for a valid package.
std::string PackageReason(const PackageReport& report);

}  // namespace velora::c_api
