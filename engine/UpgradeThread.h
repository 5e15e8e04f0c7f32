// Entry routine of a run's worker thread: the parameter is the CUpgrade; returns the run's
// result (nobody reads it). The Windows program starts its own thread on it.
#pragma once

#include <cstdint>

std::uint32_t UpgradeThreadProc(void* param);
