#include "engine/package/PlannedPackage.h"

#include <algorithm>
#include <cstring>

#include "engine/package/PackageSource.h"
#include "engine/package/PackageWalk.h"

namespace velora {
namespace {

// The bytes of the package to be written, made up as they are asked for: the headers as they
// will be encoded, and zeros for data (the walk reads no data unless it digests it).
class PlannedSource final : public PackageSource {
 public:
  PlannedSource(const PackageHeader& header, const std::vector<SectionHeader>& sections)
      : m_sections(sections) {
    EncodePackageHeader(header, m_header);
    std::uint64_t offset = PACKAGE_HEADER_SIZE;
    for (const SectionHeader& section : sections) {
      m_offsets.push_back(offset);
      offset += SECTION_HEADER_SIZE + std::uint64_t{section.length};
    }
    m_size = offset;
  }

  std::uint64_t Size() const override { return m_size; }

  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    if (offset >= m_size) return 0;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - offset));
    for (std::size_t i = 0; i < count; ++i) buffer[i] = ByteAt(offset + i);
    return count;
  }

 private:
  std::uint8_t ByteAt(std::uint64_t offset) const {
    if (offset < PACKAGE_HEADER_SIZE) return m_header[offset];
    // The last section whose header starts at or before `offset`.
    const auto next = std::upper_bound(m_offsets.begin(), m_offsets.end(), offset);
    const auto index = static_cast<std::size_t>(next - m_offsets.begin()) - 1;
    const std::uint64_t within = offset - m_offsets[index];
    if (within >= SECTION_HEADER_SIZE) return 0;
    std::uint8_t bytes[SECTION_HEADER_SIZE];
    EncodeSectionHeader(m_sections[index], bytes);
    return bytes[within];
  }

  std::uint8_t m_header[PACKAGE_HEADER_SIZE] = {};
  const std::vector<SectionHeader>& m_sections;
  std::vector<std::uint64_t> m_offsets;  // where each section's header starts
  std::uint64_t m_size = 0;
};

}  // namespace

PackageReport WalkPlannedPackage(PackageHeader header, const std::vector<SectionHeader>& sections) {
  header.sectionCount = static_cast<std::uint32_t>(sections.size());
  PlannedSource source(header, sections);
  return WalkPackage(source);
}

}  // namespace velora
