/*
 * Converts the package and section headers between their structs and the file's bytes, field by
 * field at fixed offsets, so that neither struct padding nor the host's byte order reaches the
 * file. Decoding and encoding use the same offsets and must change together. Magics are copied as
 * found; comparing them is left to the caller.
 */
#include "engine/package/PackageFormat.h"

#include <cstring>

#include "base/ByteOrder.h"

namespace velora {

PackageHeader DecodePackageHeader(const std::uint8_t (&bytes)[PACKAGE_HEADER_SIZE]) {
  PackageHeader header{};
  header.magic = base::LoadLE32(bytes + 0);
  header.productId = base::LoadLE32(bytes + 4);
  header.reserved = base::LoadLE32(bytes + 8);
  // Bytes 03 00 00 00 at offset 12 give a count of 3.
  header.sectionCount = base::LoadLE32(bytes + 12);
  return header;
}

SectionHeader DecodeSectionHeader(const std::uint8_t (&bytes)[SECTION_HEADER_SIZE]) {
  SectionHeader header{};
  header.magic = base::LoadLE32(bytes + 0);
  header.address = base::LoadLE32(bytes + 4);
  header.length = base::LoadLE32(bytes + 8);
  header.areaType = base::LoadLE32(bytes + 12);
  // Copied as plain bytes, with no byte swapping; offset 16 plus 16 bytes ends exactly at
  // SECTION_HEADER_SIZE.
  std::memcpy(header.sectionInfo, bytes + 16, SECTION_INFO_SIZE);
  return header;
}

void EncodePackageHeader(const PackageHeader& header, std::uint8_t (&bytes)[PACKAGE_HEADER_SIZE]) {
  base::StoreLE32(header.magic, bytes + 0);
  base::StoreLE32(header.productId, bytes + 4);
  base::StoreLE32(header.reserved, bytes + 8);
  base::StoreLE32(header.sectionCount, bytes + 12);
}

void EncodeSectionHeader(const SectionHeader& header, std::uint8_t (&bytes)[SECTION_HEADER_SIZE]) {
  base::StoreLE32(header.magic, bytes + 0);
  base::StoreLE32(header.address, bytes + 4);
  base::StoreLE32(header.length, bytes + 8);
  base::StoreLE32(header.areaType, bytes + 12);
  std::memcpy(bytes + 16, header.sectionInfo, SECTION_INFO_SIZE);
}

}  // namespace velora
