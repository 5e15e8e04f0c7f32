/*
 * Turns up to three findings of the package inspection into refusal sentences, in a fixed order
 * and without reading the package again.
 */
#include "cli/FlashPreflight.h"

namespace velora::cli {

std::vector<std::string> PreflightRefusals(const PackageReport& report) {
  std::vector<std::string> refusals;
  if (!report.Valid()) return refusals;  // the run's own check reports an invalid package
  // The test asks whether a section number is present, so a number of 0 counts as a finding too.
  // The sentence names the first such section and leaves out later ones.
  if (report.firstCutShortWritten) {
    refusals.push_back(
        "section " + std::to_string(*report.firstCutShortWritten) +
        " holds less data than its length (is the file cut short?); the run refuses such a "
        "package. Nothing was erased");
  }
  if (report.firstBeyondAddressSpace) {
    refusals.push_back(
        "section " + std::to_string(*report.firstBeyondAddressSpace) +
        " runs past the device's 24-bit address space, over address 0; the run refuses such a "
        "package. Nothing was erased");
  }
  if (report.firstAreaTypeHighBits) {
    refusals.push_back(
        "section " + std::to_string(*report.firstAreaTypeHighBits) +
        " has an area type above 255 that the device takes as area 1 or 2: its range would be "
        "erased and never written. Nothing was erased");
  }
  return refusals;
}

}  // namespace velora::cli
