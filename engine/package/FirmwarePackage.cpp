/*
 * Runs the structural walk over the open package file and condenses its report into the summary a
 * run needs. Section listing is switched off, because the summary carries only the header, the
 * total, two flags, the first refusal and the digest.
 */
#include "engine/package/FirmwarePackage.h"

#include "engine/package/FileSource.h"
#include "engine/package/PackageDigest.h"
#include "engine/package/PackageWalk.h"

namespace velora {

PackageSummary SummarizeForRun(const PackageReport& report, std::uint64_t digest) {
  PackageSummary summary;
  summary.header = report.header;
  summary.total = report.total;
  if (!report.runRefusals.empty()) summary.firstRefusal = report.runRefusals.front();
  summary.writesArea1 = report.writesArea1;
  summary.writesArea2 = report.writesArea2;
  summary.digest = digest;
  return summary;
}

bool FirmwarePackage::Walk(PackageSummary& summary, WalkMode mode) {
  // Cleared before anything can fail, so a false return leaves defaults and not an earlier walk's
  // numbers.
  summary = PackageSummary{};
  std::uint64_t size = 0;
  if (!m_file.Size(size)) return false;
  FileSource source(m_file, size);
  PackageDigest digest;
  WalkOptions options;
  options.listLimit = 0;
  // Only ForRun feeds the digest; in Structure mode the summary gets the value of a digest that
  // saw no bytes, which cannot be compared with a run's.
  if (mode == WalkMode::ForRun) options.digest = &digest;
  const PackageReport report = WalkPackage(source, options);
  if (!report.Valid()) return false;
  summary = SummarizeForRun(report, digest.Value());
  return true;
}

bool IsPackageValid(const wchar_t* path) {
  WalkOptions options;
  options.listLimit = 0;  // the verdict alone
  return WalkPackageFile(path, options).Valid();
}

}  // namespace velora
