/*
 * Reads a package front to back through one offset, hashing as it goes. The calls must follow the
 * file: Begin, then for each section its header and its data read or skipped, then ReadToEnd
 * before the SHA-256 is finished.
 */
#include "engine/package/PackageReader.h"

#include <algorithm>

namespace velora {

std::size_t PackageReader::Read(std::uint8_t* buffer, std::size_t size) {
  const std::size_t got = m_source.ReadAt(m_offset, buffer, size);
  m_offset += got;
  return got;
}

bool PackageReader::Begin(PackageHeader& header) {
  m_offset = 0;
  m_sha = base::Sha256();
  m_digest.Reset();
  std::uint8_t bytes[PACKAGE_HEADER_SIZE];
  const std::size_t got = Read(bytes, sizeof bytes);
  // The package header goes into the SHA-256 but not into the digest, which starts at the first
  // section header.
  m_sha.Update(bytes, got);
  if (got != sizeof bytes) return false;
  header = DecodePackageHeader(bytes);
  return true;
}

bool PackageReader::ReadSectionHeader(SectionHeader& header) {
  std::uint8_t bytes[SECTION_HEADER_SIZE];
  const std::size_t got = Read(bytes, sizeof bytes);
  m_sha.Update(bytes, got);
  m_digest.Add(bytes, got);
  if (got != sizeof bytes) return false;
  header = DecodeSectionHeader(bytes);
  return header.magic == SECTION_MAGIC;
}

std::size_t PackageReader::ReadData(std::uint8_t* buffer, std::size_t size) {
  const std::size_t got = Read(buffer, size);
  m_sha.Update(buffer, got);
  m_digest.Add(buffer, got);
  return got;
}

void PackageReader::SkipData(std::uint32_t length) {
  // Skipped data is left out of the digest; adding it would break the match with the walk's.
  Consume(length);
}

void PackageReader::ReadToEnd() {
  const std::uint64_t size = m_source.Size();
  // The comparison keeps the unsigned subtraction from wrapping.
  Consume(size > m_offset ? size - m_offset : 0);
}

std::uint64_t PackageReader::Consume(std::uint64_t size) {
  std::uint8_t chunk[16384];
  std::uint64_t consumed = 0;
  while (consumed < size) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - consumed, sizeof chunk));
    const std::size_t got = Read(chunk, want);
    m_sha.Update(chunk, got);
    consumed += got;
    // A short read means the end or a failure; without this, reads of 0 bytes would loop forever.
    if (got < want) break;
  }
  return consumed;
}

}  // namespace velora
