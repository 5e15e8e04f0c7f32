#include "cli/flash/RunOutcomeText.h"

#include "base/Sha256.h"
#include "cli/common/Commands.h"
#include "cli/devices/DeviceFault.h"
#include "engine/ResultTexts.h"
#include "engine/RunOutcomeText.h"

namespace velora::cli {

int ExitCodeOf(const RunOutcome& run) {
  if (run.finalEvent == UPGRADE_MSG_OK) return EXIT_OK;
  switch (run.stage) {
    // Refused before anything was erased: the package does not fit this device.
    case RunStage::Package:
      return run.packageProblem == PackageProblem::CannotOpen ? EXIT_FAILED : EXIT_INVALID_PACKAGE;
    case RunStage::ProductMismatch:
    case RunStage::Capability: return EXIT_INVALID_PACKAGE;
    case RunStage::Open: return ExitCodeOfDeviceFault(run.Fault());
    default: return EXIT_FAILED;
  }
}

FlashOutcome FlashOutcomeOf(const DeviceIdentity& device, const RunOutcome& run) {
  FlashOutcome outcome;
  outcome.device = device;
  outcome.ok = run.finalEvent == UPGRADE_MSG_OK;
  outcome.exitCode = ExitCodeOf(run);
  outcome.result = ResultWord(run.finalEvent);
  const char* text = UpgradeResultText(run.finalEvent);
  outcome.message = text != nullptr ? text : "";
  outcome.stage = StageWord(run.stage);
  outcome.fault = FaultWord(run.Fault());
  outcome.reason = RunReason(run, device.path);
  outcome.warnings = RunWarnings(run);
  if (run.packageSha256Complete) outcome.packageSha256 = base::Sha256::ToHex(run.packageSha256);
  return outcome;
}

}  // namespace velora::cli
