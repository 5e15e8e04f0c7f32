// Firmware package bytes as the tests need them, well-formed or deliberately broken: any
// magic, a section count that disagrees with the sections present, section headers that claim
// more data than follows, bytes after the last section. The encoding is written here from the
// format's description (docs/package-format.md), not taken from the engine, so that the tests
// check the engine's reading against an independent writer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velora::test {

inline constexpr std::uint32_t PACKAGE_FILE_MAGIC = 0xBB7863D1;
inline constexpr std::uint32_t SECTION_FILE_MAGIC = 0xBB7863DD;
inline constexpr std::size_t SECTION_INFO_BYTES = 16;
// The product id of the simulated device when nothing else is set.
inline constexpr std::uint32_t SIM_DEFAULT_PRODUCT = 0xAABB0011;

struct PackageSection {
  std::uint32_t address = 0;
  std::uint32_t areaType = 1;
  std::vector<std::uint8_t> data;
  std::array<std::uint8_t, SECTION_INFO_BYTES> info{};
  std::optional<std::uint32_t> length;  // what the header claims; data.size() when unset
  std::uint32_t magic = SECTION_FILE_MAGIC;
};

struct PackageLayout {
  std::uint32_t magic = PACKAGE_FILE_MAGIC;
  std::uint32_t productId = SIM_DEFAULT_PRODUCT;
  std::optional<std::uint32_t> sectionCount;  // sections.size() when unset
  std::vector<PackageSection> sections;
  std::vector<std::uint8_t> trailer;  // bytes after the last section
};

std::vector<std::uint8_t> EncodePackage(const PackageLayout& layout);
// A well-formed package of `sections`.
std::vector<std::uint8_t> BuildPackage(std::uint32_t productId,
                                       const std::vector<PackageSection>& sections);

// `size` bytes of PatternBytes(size, seed), with section information that depends on the seed.
PackageSection PatternSection(std::uint32_t address, std::uint32_t areaType, std::size_t size,
                              std::uint32_t seed = 1);

// Builds a layout one call at a time, for tables of packages.
class PackageBuilder {
 public:
  explicit PackageBuilder(std::uint32_t productId = SIM_DEFAULT_PRODUCT);
  // A section whose header claims `length` bytes, of which `dataBytes` follow (fewer for a
  // section cut short; all of them when unset). The data is a pattern seeded by the address
  // and the length.
  PackageBuilder& Section(std::uint32_t address, std::uint32_t length, std::uint32_t areaType,
                          std::optional<std::uint32_t> dataBytes = std::nullopt,
                          std::uint32_t magic = SECTION_FILE_MAGIC);
  // `count` bytes of `value` after the last section.
  PackageBuilder& Trailer(std::size_t count, std::uint8_t value = 0xEE);
  PackageBuilder& Magic(std::uint32_t magic);
  PackageBuilder& SectionCount(std::uint32_t count);

  const PackageLayout& Layout() const { return m_layout; }
  std::vector<std::uint8_t> Bytes() const { return EncodePackage(m_layout); }
  std::string String() const;

 private:
  PackageLayout m_layout;
};

// Writes a package of `sectionCount` sections of `sectionLength` bytes each (area type 1,
// consecutive addresses) without writing their data: the file system keeps the gaps as
// holes, so a 1 GiB package costs a few KiB of disk. False when the file could not be made.
bool WriteSparsePackage(const std::filesystem::path& path, std::uint32_t productId,
                        std::uint32_t sectionCount, std::uint32_t sectionLength);

// Writes a package whose sections all target the same `windowBytes` of area 1 at address 0,
// streaming the data through a small buffer (the writer never holds the whole package).
// False when the file could not be made.
bool WriteStreamedPackage(const std::filesystem::path& path, std::uint32_t productId,
                          std::uint64_t totalBytes, std::uint32_t windowBytes);

}  // namespace velora::test
