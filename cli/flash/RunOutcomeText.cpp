/*
 * Chains two conversions: the run becomes the station's result line, then a FlashOutcome.
 */
#include "cli/flash/RunOutcomeText.h"

#include "station/RunResult.h"

namespace velora::cli {

FlashOutcome FlashOutcomeOf(const DeviceIdentity& device, const RunOutcome& run) {
  return OutcomeOfLine(station::ResultOfRun(device, run));
}

}  // namespace velora::cli
