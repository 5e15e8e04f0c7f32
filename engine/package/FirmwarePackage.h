// FirmwarePackage: the package file read as a stream. The structural walk is shared by the
// package check and the run; the run then reads section by section on the same open file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/host/BinaryFile.h"
#include "engine/package/PackageDigest.h"
#include "engine/package/PackageFormat.h"

namespace velora {

// The device receives address bits 0-23 only: no section can reach past this window.
inline constexpr std::uint64_t DEVICE_ADDRESS_WINDOW = 0x01000000;

// Why a structurally valid package must still not be flashed: the run would erase flash and
// then be unable to write it, or would write over the bottom of the area.
enum class RunRefusal {
  None,
  DataCutShort,         // a written section's data ends before its length (file cut short)
  BeyondAddressWindow,  // a section's range runs past the 24-bit device address window
};

// What a successful walk learned about the package.
struct PackageSummary {
  PackageHeader header{};
  // Sum of every section's length, all area types included. 64-bit so that it cannot wrap.
  std::uint64_t total = 0;
  // The run's own checks (WalkMode::ForRun only).
  RunRefusal refusal = RunRefusal::None;
  bool writesArea1 = false;  // some non-empty section of area type 1
  bool writesArea2 = false;
  std::uint64_t digest = 0;  // of the section headers and the written sections' data
};

enum class WalkMode {
  Structure,  // the structural rules alone; section data is seeked over
  ForRun,     // also reads the data of written sections, for the digest and the cut-short check
};

// A section whose data the run writes (area types 1 and 2); others are erased and skipped.
inline bool IsWrittenArea(std::uint32_t areaType) {
  return areaType == 1 || areaType == 2;
}

// The run's refusal for one section header, None when it may be flashed. `dataPresent` is how
// many of its data bytes the file holds.
RunRefusal SectionRefusal(const SectionHeader& section, std::uint64_t dataPresent);

class FirmwarePackage {
 public:
  // Opens the package for binary reading. False when it cannot be opened or is not a
  // regular file.
  bool Open(const wchar_t* path);
  void Close() { m_file.Close(); }
  bool IsOpen() const { return m_file.IsOpen(); }

  // From the start of the file: reads the package header and checks its magic, then reads
  // sectionCount section headers, each with the section magic, seeking over every section's
  // data (a seek past the end is not an error). False at the first short read or wrong magic.
  // In ForRun mode the data of written sections is read instead of seeked over, and the
  // summary's refusal, areas and digest are filled.
  bool Walk(PackageSummary& summary, WalkMode mode = WalkMode::Structure);

  // Moves to the first section header and starts a new digest.
  void RewindToSections() {
    m_file.SeekTo(PACKAGE_HEADER_SIZE);
    m_digest.Reset();
  }
  // Reads the next section header; false when it is short or has the wrong magic.
  bool ReadSectionHeader(SectionHeader& header);
  // Reads up to `size` bytes of section data; returns how many came back.
  std::size_t ReadData(std::uint8_t* buffer, std::size_t size);
  // Skips `length` bytes of section data.
  void SkipData(std::uint32_t length) { m_file.SeekForward(length); }

  // The open file, for the run's own pass through it (PackageReader).
  host::BinaryFile& File() { return m_file; }

  // Digest of what ReadSectionHeader and ReadData returned since the last rewind.
  std::uint64_t Digest() const { return m_digest.Value(); }

 private:
  // Reads `length` bytes of section data into the digest; returns how many came back.
  std::uint64_t DigestData(std::uint32_t length);

  host::BinaryFile m_file;
  PackageDigest m_digest;
};

// Opens, walks and closes the package at `path`. True when it is structurally valid.
bool IsPackageValid(const wchar_t* path);

}  // namespace velora
