#include "cli/flash/RunOutcomeText.h"

#include "base/Sha256.h"
#include "cli/Commands.h"
#include "cli/DriverFailureText.h"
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
    case RunStage::Open:
      return run.Fault() == TransportFault::NotFound ? EXIT_NO_DEVICE : EXIT_FAILED;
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
  if (run.stage == RunStage::Open && run.failure)
    outcome.reason = ExplainDriverFailure(*run.failure);
  if (outcome.reason.empty()) outcome.reason = RunReason(run, device.path);
  outcome.warnings = RunWarnings(run);
  if (run.packageSha256Complete) outcome.packageSha256 = base::Sha256::ToHex(run.packageSha256);
  return outcome;
}

}  // namespace velora::cli
