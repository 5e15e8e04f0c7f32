#include "cli/flash/FlashPreflight.h"

namespace velora::cli {

std::string RunRefusalText(const RunRefusalAt& refusal) {
  const std::string section = "section " + std::to_string(refusal.section);
  switch (refusal.kind) {
    case RunRefusal::DataCutShort:
      return section +
             " holds less data than its length (is the file cut short?); the run refuses such a "
             "package";
    case RunRefusal::BeyondAddressWindow:
      return section +
             " runs past the device's 24-bit address space, over address 0; the run refuses such "
             "a package";
    case RunRefusal::AreaTypeHighBits:
      return section +
             " has an area type above 255 that the device takes as area 1 or 2: its range would "
             "be erased and never written; the run refuses such a package";
    case RunRefusal::None: break;
  }
  return section + " is refused by the run";
}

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
