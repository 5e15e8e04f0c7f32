#include "cli/flash/UpgradeEvents.h"

#include "engine/ResultTexts.h"

namespace velora::cli {

// The final events are those with a result text.
bool IsFinalEvent(std::int32_t type) {
  return UpgradeResultText(type) != nullptr;
}

}  // namespace velora::cli
