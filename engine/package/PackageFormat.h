// The firmware package file: a PackageHeader, then sectionCount sections, each a
// SectionHeader followed by `length` data bytes. All fields are little-endian u32.
#pragma once

#include <cstdint>

namespace velora {

inline constexpr std::uint32_t PACKAGE_MAGIC = 0xBB7863D1;
inline constexpr std::uint32_t SECTION_MAGIC = 0xBB7863DD;

inline constexpr std::uint32_t PACKAGE_HEADER_SIZE = 16;
inline constexpr std::uint32_t SECTION_HEADER_SIZE = 32;
inline constexpr std::uint32_t SECTION_INFO_SIZE = 16;

struct PackageHeader {
  std::uint32_t magic;         // PACKAGE_MAGIC
  std::uint32_t productId;     // must equal the device's product identifier
  std::uint32_t reserved;      // not read
  std::uint32_t sectionCount;  // 0 is valid
};

struct SectionHeader {
  std::uint32_t magic;     // SECTION_MAGIC
  std::uint32_t address;   // bits 0-23 reach the device
  std::uint32_t length;    // data bytes after this header; 0 is valid
  std::uint32_t areaType;  // 1 and 2 are written; other areas are erased and skipped
  std::uint8_t sectionInfo[SECTION_INFO_SIZE];  // opaque, sent to the device unchanged
};

// Decoding from the file's bytes, independent of the host's byte order.
PackageHeader DecodePackageHeader(const std::uint8_t (&bytes)[PACKAGE_HEADER_SIZE]);
SectionHeader DecodeSectionHeader(const std::uint8_t (&bytes)[SECTION_HEADER_SIZE]);
void EncodePackageHeader(const PackageHeader& header, std::uint8_t (&bytes)[PACKAGE_HEADER_SIZE]);
void EncodeSectionHeader(const SectionHeader& header, std::uint8_t (&bytes)[SECTION_HEADER_SIZE]);

}  // namespace velora
