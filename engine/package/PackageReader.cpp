#include "engine/package/PackageReader.h"

#include <algorithm>
#include <limits>

namespace velora {

bool PackageReader::Begin(PackageHeader& header) {
  m_file.SeekTo(0);
  m_sha = base::Sha256();
  m_digest.Reset();
  std::uint8_t bytes[PACKAGE_HEADER_SIZE];
  const std::size_t got = m_file.Read(bytes, sizeof bytes);
  m_sha.Update(bytes, got);
  if (got != sizeof bytes) return false;
  header = DecodePackageHeader(bytes);
  return true;
}

bool PackageReader::ReadSectionHeader(SectionHeader& header) {
  std::uint8_t bytes[SECTION_HEADER_SIZE];
  const std::size_t got = m_file.Read(bytes, sizeof bytes);
  m_sha.Update(bytes, got);
  m_digest.Add(bytes, got);
  if (got != sizeof bytes) return false;
  header = DecodeSectionHeader(bytes);
  return header.magic == SECTION_MAGIC;
}

std::size_t PackageReader::ReadData(std::uint8_t* buffer, std::size_t size) {
  const std::size_t got = m_file.Read(buffer, size);
  m_sha.Update(buffer, got);
  m_digest.Add(buffer, got);
  return got;
}

void PackageReader::SkipData(std::uint32_t length) {
  Consume(length);
}

void PackageReader::ReadToEnd() {
  Consume(std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t PackageReader::Consume(std::uint64_t size) {
  std::uint8_t chunk[16384];
  std::uint64_t consumed = 0;
  while (consumed < size) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - consumed, sizeof chunk));
    const std::size_t got = m_file.Read(chunk, want);
    m_sha.Update(chunk, got);
    consumed += got;
    if (got < want) break;
  }
  return consumed;
}

}  // namespace velora
