// FirmwarePackage: the package file a run holds open. Its structural walk is the package walk
// shared with upgrade_CheckFile and the command line; the run then reads section by section on
// the same open file (PackageReader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/host/BinaryFile.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageReport.h"
#include "engine/package/SectionRules.h"

namespace velora {

// What a successful walk learned about the package, as the run needs it.
struct PackageSummary {
  PackageHeader header{};
  // Sum of every section's length, all area types included. 64-bit so that it cannot wrap.
  std::uint64_t total = 0;
  // The first of the run's refusals, over every section, in file order.
  std::optional<RunRefusalAt> firstRefusal;
  bool writesArea1 = false;  // some non-empty section of area type 1
  bool writesArea2 = false;
  std::uint64_t digest = 0;  // of the section headers and the written sections' data (ForRun)
};

// The summary of a valid package's report, with the digest its walk computed.
PackageSummary SummarizeForRun(const PackageReport& report, std::uint64_t digest);

enum class WalkMode {
  Structure,  // the structural rules and the run's refusals; section data is seeked over
  ForRun,     // also reads the data of written sections, for the digest
};

class FirmwarePackage {
 public:
  // Opens the package for binary reading. False when it cannot be opened or is not a
  // regular file.
  bool Open(const wchar_t* path) { return m_file.Open(path) == host::OpenResult::Opened; }
  void Close() { m_file.Close(); }
  bool IsOpen() const { return m_file.IsOpen(); }

  // The package walk (engine/package/PackageWalk.h) over the open file, from its start,
  // listing no section: one header is in memory at a time. False when the package is
  // structurally invalid. In ForRun mode the data of written sections is read instead of
  // seeked over, and the summary's digest is filled.
  bool Walk(PackageSummary& summary, WalkMode mode = WalkMode::Structure);

  // The open file, for the run's own pass through it (PackageReader).
  host::BinaryFile& File() { return m_file; }

 private:
  host::BinaryFile m_file;
};

// Opens, walks and closes the package at `path`. True when it is structurally valid.
bool IsPackageValid(const wchar_t* path);

}  // namespace velora
