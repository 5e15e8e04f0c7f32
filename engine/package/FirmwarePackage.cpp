#include "engine/package/FirmwarePackage.h"

#include <algorithm>

namespace velora {

RunRefusal SectionRefusal(const SectionHeader& section, std::uint64_t dataPresent) {
  if (section.length == 0) return RunRefusal::None;
  // Bits 24-31 of the address are not sent: a section at 0x08000000 is fine, one that
  // crosses the top of the window would continue at address 0, usually the boot code.
  const std::uint64_t deviceStart = section.address & (DEVICE_ADDRESS_WINDOW - 1);
  if (deviceStart + section.length > DEVICE_ADDRESS_WINDOW) return RunRefusal::BeyondAddressWindow;
  if (IsWrittenArea(section.areaType) && dataPresent < section.length)
    return RunRefusal::DataCutShort;
  return RunRefusal::None;
}

bool FirmwarePackage::Open(const wchar_t* path) {
  return m_file.Open(path);
}

bool FirmwarePackage::Walk(PackageSummary& summary, WalkMode mode) {
  summary = PackageSummary{};
  m_file.SeekTo(0);
  std::uint8_t bytes[PACKAGE_HEADER_SIZE];
  if (m_file.Read(bytes, sizeof bytes) != sizeof bytes) return false;
  const PackageHeader header = DecodePackageHeader(bytes);
  if (header.magic != PACKAGE_MAGIC) return false;

  m_digest.Reset();
  std::uint64_t total = 0;
  for (std::uint32_t index = 0; index < header.sectionCount; ++index) {
    SectionHeader section{};
    if (!ReadSectionHeader(section)) return false;
    total += section.length;
    if (mode == WalkMode::Structure || !IsWrittenArea(section.areaType)) {
      if (section.length != 0) SkipData(section.length);
      if (mode == WalkMode::ForRun && summary.refusal == RunRefusal::None) {
        summary.refusal = SectionRefusal(section, section.length);
      }
      continue;
    }
    const std::uint64_t present = DigestData(section.length);
    if (summary.refusal == RunRefusal::None) summary.refusal = SectionRefusal(section, present);
    if (section.length != 0)
      (section.areaType == 1 ? summary.writesArea1 : summary.writesArea2) = true;
  }
  summary.header = header;
  summary.total = total;
  summary.digest = m_digest.Value();
  return true;
}

bool FirmwarePackage::ReadSectionHeader(SectionHeader& header) {
  std::uint8_t bytes[SECTION_HEADER_SIZE];
  if (m_file.Read(bytes, sizeof bytes) != sizeof bytes) return false;
  m_digest.Add(bytes, sizeof bytes);
  header = DecodeSectionHeader(bytes);
  return header.magic == SECTION_MAGIC;
}

std::size_t FirmwarePackage::ReadData(std::uint8_t* buffer, std::size_t size) {
  const std::size_t count = m_file.Read(buffer, size);
  m_digest.Add(buffer, count);
  return count;
}

std::uint64_t FirmwarePackage::DigestData(std::uint32_t length) {
  std::uint8_t chunk[4096];
  std::uint64_t present = 0;
  while (present < length) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - present, sizeof chunk));
    const std::size_t got = ReadData(chunk, want);
    present += got;
    if (got < want) break;
  }
  return present;
}

bool IsPackageValid(const wchar_t* path) {
  FirmwarePackage package;
  if (!package.Open(path)) return false;
  PackageSummary summary;
  return package.Walk(summary);  // the package closes the file when it goes out of scope
}

}  // namespace velora
