// The engine's events as the runs of `velora flash` sort them.
#pragma once

#include <cstdint>

namespace velora::cli {

// True for the events that end a run (every event but UPGRADE_MSG_PROGRESS of 256-261).
bool IsFinalEvent(std::int32_t type);

}  // namespace velora::cli
