// FirmwarePackage: the package file read as a stream. The structural walk is shared by the
// package check and the run; the run then reads section by section on the same open file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/host/BinaryFile.h"
#include "engine/package/PackageFormat.h"

namespace velora {

// What a successful walk learned about the package.
struct PackageSummary {
  PackageHeader header{};
  // Sum of every section's length, all area types included. 64-bit so that it cannot wrap.
  std::uint64_t total = 0;
};

class FirmwarePackage {
 public:
  // Opens the package for binary reading. False when it cannot be opened.
  bool Open(const wchar_t* path);
  void Close() { m_file.Close(); }
  bool IsOpen() const { return m_file.IsOpen(); }

  // From the start of the file: reads the package header and checks its magic, then reads
  // sectionCount section headers, each with the section magic, seeking over every section's
  // data (a seek past the end is not an error). False at the first short read or wrong magic.
  bool Walk(PackageSummary& summary);

  // Moves to the first section header.
  void RewindToSections() { m_file.SeekTo(PACKAGE_HEADER_SIZE); }
  // Reads the next section header; false when it is short or has the wrong magic.
  bool ReadSectionHeader(SectionHeader& header);
  // Reads up to `size` bytes of section data; returns how many came back.
  std::size_t ReadData(std::uint8_t* buffer, std::size_t size) { return m_file.Read(buffer, size); }
  // Skips `length` bytes of section data.
  void SkipData(std::uint32_t length) { m_file.SeekForward(length); }

 private:
  host::BinaryFile m_file;
};

// Opens, walks and closes the package at `path`. True when it is structurally valid.
bool IsPackageValid(const wchar_t* path);

}  // namespace velora
