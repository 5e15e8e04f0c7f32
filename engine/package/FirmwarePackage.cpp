#include "engine/package/FirmwarePackage.h"

namespace velora {

bool FirmwarePackage::Open(const wchar_t* path) { return m_file.Open(path); }

bool FirmwarePackage::Walk(PackageSummary& summary) {
  summary = PackageSummary{};
  m_file.SeekTo(0);
  std::uint8_t bytes[PACKAGE_HEADER_SIZE];
  if (m_file.Read(bytes, sizeof bytes) != sizeof bytes) return false;
  const PackageHeader header = DecodePackageHeader(bytes);
  if (header.magic != PACKAGE_MAGIC) return false;

  std::uint64_t total = 0;
  for (std::uint32_t index = 0; index < header.sectionCount; ++index) {
    SectionHeader section{};
    if (!ReadSectionHeader(section)) return false;
    if (section.length != 0) SkipData(section.length);
    total += section.length;
  }
  summary.header = header;
  summary.total = total;
  return true;
}

bool FirmwarePackage::ReadSectionHeader(SectionHeader& header) {
  std::uint8_t bytes[SECTION_HEADER_SIZE];
  if (m_file.Read(bytes, sizeof bytes) != sizeof bytes) return false;
  header = DecodeSectionHeader(bytes);
  return header.magic == SECTION_MAGIC;
}

bool IsPackageValid(const wchar_t* path) {
  FirmwarePackage package;
  if (!package.Open(path)) return false;
  PackageSummary summary;
  return package.Walk(summary);  // the package closes the file when it goes out of scope
}

}  // namespace velora
