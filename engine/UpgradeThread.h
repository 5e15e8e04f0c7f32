// Entry routine of a run's worker thread: the parameter is the CUpgrade; returns the run's
// result (nobody reads it). The Windows program starts its own thread on it.
#pragma once

#include <cstdint>

namespace velora {

// The upgrade context behind the exported interface's void* (engine/Upgrade.h); a holder of one
// needs nothing but its name.
class CUpgrade;

std::uint32_t UpgradeThreadProc(void* param);

}  // namespace velora
