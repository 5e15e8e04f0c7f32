/*
 * Turns a package's bytes into a PackageReport by going from header to header. WalkPackageFile
 * opens and sizes a file, wraps it in a FileSource and hands it to WalkPackage, which does the
 * work for any PackageSource. Each accepted section is listed while there is room, checked for
 * refusals, fed to the digest if there is one, and then added to the totals. A bad section header
 * ends the loop but keeps what was gathered; the warnings come last, because they are derived from
 * the otherwise finished report.
 */
#include "engine/package/PackageWalk.h"

#include <algorithm>

#include "engine/host/BinaryFile.h"
#include "engine/package/FileSource.h"
#include "engine/package/PackageDigest.h"
#include "engine/package/PackageWarnings.h"

namespace velora {
namespace {

// Records the run's refusals of one section. Past the listing only the first section of each
// refusal is kept, so that a package of millions of sections costs no more memory than a short
// one; `seen` remembers which refusals were recorded.
void NoteRefusals(const WalkedSection& section, bool listed, bool (&seen)[4],
                  PackageReport& report) {
  for (const RunRefusal kind : RUN_REFUSALS) {
    if (!SectionHasRefusal(section.header, section.dataPresent, kind)) continue;
    // Indexed by the enum's value with None as 0, so four slots fit exactly; a further RunRefusal
    // needs a larger array here and in WalkPackage.
    bool& already = seen[static_cast<int>(kind)];
    if (!listed && already) continue;
    already = true;
    report.runRefusals.push_back({kind, section.index, section.headerOffset, section.header.address,
                                  section.header.areaType});
  }
}

// Feeds the section's data at `offset` to the digest, as far as the source holds it.
void DigestData(PackageSource& source, std::uint64_t offset, std::uint32_t length,
                PackageDigest& digest) {
  std::uint8_t chunk[4096];
  std::uint64_t done = 0;
  while (done < length) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - done, sizeof chunk));
    const std::size_t got = source.ReadAt(offset + done, chunk, want);
    digest.Add(chunk, got);
    done += got;
    // A short read means the source has no more to give; without this exit a read of 0 bytes would
    // leave `done` unchanged and the loop would not end.
    if (got < want) break;
  }
}

}  // namespace

PackageReport WalkPackage(PackageSource& source, const WalkOptions& options) {
  PackageReport report;
  report.fileSize = source.Size();

  std::uint8_t headerBytes[PACKAGE_HEADER_SIZE] = {};
  const std::size_t got = source.ReadAt(0, headerBytes, PACKAGE_HEADER_SIZE);
  if (got < PACKAGE_HEADER_SIZE) {
    report.error = {WalkFailure::ShortPackageHeader, 0, 0, got, 0};
    return report;
  }
  report.header = DecodePackageHeader(headerBytes);
  report.headerRead = true;
  if (report.header.magic != PACKAGE_MAGIC) {
    report.error = {WalkFailure::BadPackageMagic, 0, 0, got, report.header.magic};
    return report;
  }

  bool refusalSeen[4] = {};
  std::uint64_t offset = PACKAGE_HEADER_SIZE;
  // With a sectionCount of 0 the package ends here, and whatever follows the header counts as
  // trailing.
  report.endOffset = offset;
  for (std::uint32_t index = 0; index < report.header.sectionCount; ++index) {
    std::uint8_t bytes[SECTION_HEADER_SIZE] = {};
    const std::size_t n = source.ReadAt(offset, bytes, SECTION_HEADER_SIZE);
    if (n < SECTION_HEADER_SIZE) {
      report.error = {WalkFailure::ShortSectionHeader, offset, index, n, 0};
      break;
    }
    const SectionHeader header = DecodeSectionHeader(bytes);
    if (header.magic != SECTION_MAGIC) {
      report.error = {WalkFailure::BadSectionMagic, offset, index, n, header.magic};
      break;
    }
    WalkedSection section;
    section.index = index;
    section.headerOffset = offset;
    section.dataOffset = offset + SECTION_HEADER_SIZE;
    section.header = header;
    // The comparison comes first because the subtraction is unsigned and would wrap for data
    // starting past the end. In a 100-byte file whose only section has its header at 16 and length
    // 80, the data starts at 48 and 52 bytes are present; the structure still holds, with
    // endOffset 128.
    section.dataPresent =
        section.dataOffset >= report.fileSize
            ? 0
            : std::min<std::uint64_t>(header.length, report.fileSize - section.dataOffset);
    // Decided before the push changes the size; NoteRefusals must know whether this very section
    // is listed.
    const bool listed = report.sections.size() < options.listLimit;
    if (listed) report.sections.push_back(section);
    NoteRefusals(section, listed, refusalSeen, report);
    if (header.length != 0 && header.areaType == 1) report.writesArea1 = true;
    if (header.length != 0 && header.areaType == 2) report.writesArea2 = true;
    if (options.digest != nullptr) {
      options.digest->Add(bytes, SECTION_HEADER_SIZE);
      if (IsWrittenArea(header.areaType)) {
        DigestData(source, section.dataOffset, header.length, *options.digest);
      }
    }
    ++report.sectionsWalked;
    report.total += header.length;
    offset = section.dataOffset + header.length;
    // Moves past accepted sections only, so after a break it marks where the last good one ends.
    report.endOffset = offset;
  }
  if (report.Valid() && report.fileSize > report.endOffset) {
    report.trailingBytes = report.fileSize - report.endOffset;
  }
  report.warnings = CollectWarnings(report);
  return report;
}

PackageReport WalkPackageFile(const wchar_t* path, const WalkOptions& options) {
  PackageReport report;
  host::BinaryFile file;
  const host::OpenResult opened = file.Open(path);
  if (opened != host::OpenResult::Opened) {
    report.error.kind = opened == host::OpenResult::NotRegularFile ? WalkFailure::NotRegularFile
                                                                   : WalkFailure::CannotOpen;
    return report;
  }
  std::uint64_t size = 0;
  if (!file.Size(size)) {
    report.error.kind = WalkFailure::CannotOpen;
    return report;
  }
  FileSource source(file, size);
  return WalkPackage(source, options);  // the file closes when it goes out of scope
}

}  // namespace velora
