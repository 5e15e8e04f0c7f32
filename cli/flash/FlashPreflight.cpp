/*
 * Turns the package report into refusal sentences, in the fixed order of the three kinds below, so
 * a package with two kinds of refusal at several sections gives two sentences.
 */
#include "cli/flash/FlashPreflight.h"

#include "engine/RunOutcomeText.h"

namespace velora::cli {

std::vector<std::string> PreflightRefusals(const PackageReport& report) {
  std::vector<std::string> refusals;
  if (!report.Valid()) return refusals;  // the run's own check reports an invalid package
  for (const RunRefusal kind :
       {RunRefusal::DataCutShort, RunRefusal::BeyondAddressWindow, RunRefusal::AreaTypeHighBits}) {
    if (const auto first = report.FirstRefusal(kind)) {
      refusals.push_back(RunRefusalText(*first) + ". Nothing was erased");
    }
  }
  return refusals;
}

}  // namespace velora::cli
