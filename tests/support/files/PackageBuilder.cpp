/*
 * Encodes firmware packages as a 16-byte file header, then for each section a 32-byte header and
 * its data, then optional trailing bytes. Small packages are described by a layout, which the
 * builder fills step by step, and are encoded in memory. The two file writers share the same
 * header helpers but put sections on disk one at a time, so large packages never have to fit in
 * memory.
 */
#include "tests/support/files/PackageBuilder.h"

#include <algorithm>
#include <fstream>

#include "tests/support/files/PatternBytes.h"

namespace velora::test {
namespace {

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutPackageHeader(std::vector<std::uint8_t>& out, std::uint32_t magic, std::uint32_t productId,
                      std::uint32_t sectionCount) {
  PutU32(out, magic);
  PutU32(out, productId);
  PutU32(out, 0);  // reserved
  PutU32(out, sectionCount);
}

void PutSectionHeader(std::vector<std::uint8_t>& out, const PackageSection& section) {
  PutU32(out, section.magic);
  PutU32(out, section.address);
  // A set length is written as it is, even when it disagrees with the data.
  PutU32(out, section.length.value_or(static_cast<std::uint32_t>(section.data.size())));
  PutU32(out, section.areaType);
  out.insert(out.end(), section.info.begin(), section.info.end());
}

// The count may be smaller than the buffer, which lets a caller write just the front of a larger
// chunk. It must not exceed the buffer's size.
bool WriteAll(std::ofstream& out, const std::vector<std::uint8_t>& bytes, std::size_t count) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
  return static_cast<bool>(out);
}

}  // namespace

std::vector<std::uint8_t> EncodePackage(const PackageLayout& layout) {
  std::vector<std::uint8_t> bytes;
  PutPackageHeader(
      bytes, layout.magic, layout.productId,
      layout.sectionCount.value_or(static_cast<std::uint32_t>(layout.sections.size())));
  // Sections follow one another without padding, so after a section cut short the next header
  // starts earlier than the claimed length suggests.
  for (const PackageSection& section : layout.sections) {
    PutSectionHeader(bytes, section);
    bytes.insert(bytes.end(), section.data.begin(), section.data.end());
  }
  bytes.insert(bytes.end(), layout.trailer.begin(), layout.trailer.end());
  return bytes;
}

std::vector<std::uint8_t> BuildPackage(std::uint32_t productId,
                                       const std::vector<PackageSection>& sections) {
  PackageLayout layout;
  layout.productId = productId;
  layout.sections = sections;
  return EncodePackage(layout);
}

PackageSection PatternSection(std::uint32_t address, std::uint32_t areaType, std::size_t size,
                              std::uint32_t seed) {
  PackageSection section;
  section.address = address;
  section.areaType = areaType;
  section.data = PatternBytes(size, seed);
  for (std::size_t i = 0; i < section.info.size(); ++i) {
    // With seed 1 the information bytes run from 0xA1 to 0xB0; the cast keeps the low byte for
    // larger seeds.
    section.info[i] = static_cast<std::uint8_t>(0xA0 + i + seed);
  }
  return section;
}

PackageBuilder::PackageBuilder(std::uint32_t productId) {
  m_layout.productId = productId;
}

PackageBuilder& PackageBuilder::Section(std::uint32_t address, std::uint32_t length,
                                        std::uint32_t areaType,
                                        std::optional<std::uint32_t> dataBytes,
                                        std::uint32_t magic) {
  PackageSection section;
  section.address = address;
  section.areaType = areaType;
  // With a length of 100 and dataBytes of 40, the header claims 100 bytes and only 40 follow. The
  // seed uses the claimed length, so it is the same whether or not the section is cut short.
  section.data = PatternBytes(dataBytes.value_or(length), address ^ length);
  for (std::size_t i = 0; i < section.info.size(); ++i)
    section.info[i] = static_cast<std::uint8_t>(i);
  section.length = length;
  section.magic = magic;
  m_layout.sections.push_back(std::move(section));
  return *this;
}

PackageBuilder& PackageBuilder::Trailer(std::size_t count, std::uint8_t value) {
  // Repeated calls add up, whereas a second call for the magic or the section count replaces the
  // first.
  m_layout.trailer.insert(m_layout.trailer.end(), count, value);
  return *this;
}

PackageBuilder& PackageBuilder::Magic(std::uint32_t magic) {
  m_layout.magic = magic;
  return *this;
}

PackageBuilder& PackageBuilder::SectionCount(std::uint32_t count) {
  m_layout.sectionCount = count;
  return *this;
}

std::string PackageBuilder::String() const {
  // Kept in a variable because each call to Bytes encodes a new vector, and both iterators must
  // come from the same one.
  const std::vector<std::uint8_t> bytes = Bytes();
  return std::string(bytes.begin(), bytes.end());
}

bool WriteSparsePackage(const std::filesystem::path& path, std::uint32_t productId,
                        std::uint32_t sectionCount, std::uint32_t sectionLength) {
  // Opening is not checked here: on a stream that failed to open, the first write fails and the
  // function returns false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint8_t> header;
  PutPackageHeader(header, PACKAGE_FILE_MAGIC, productId, sectionCount);
  if (!WriteAll(out, header, header.size())) return false;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    PackageSection section;
    section.address = i * sectionLength;
    // The data stays empty, so the header's length has to be set by hand.
    section.length = sectionLength;
    std::vector<std::uint8_t> sectionHeader;
    PutSectionHeader(sectionHeader, section);
    if (!WriteAll(out, sectionHeader, sectionHeader.size())) return false;
    // Seeking past the end leaves a hole; the next write fills the gap with zeros on disk
    // only where the file system has no holes.
    if (sectionLength != 0 && !out.seekp(sectionLength, std::ios::cur)) return false;
  }
  // A package that ends in a hole still needs its full length on disk: write the last byte.
  if (sectionCount != 0 && sectionLength != 0) {
    // Two sections of 100 bytes leave the position at 16 + 2 * (32 + 100) = 280. Stepping back one
    // and writing a byte at 279 makes the file exactly 280 bytes long.
    if (!out.seekp(-1, std::ios::cur)) return false;
    if (!WriteAll(out, std::vector<std::uint8_t>(1, 0), 1)) return false;
  }
  // Closing flushes what is still buffered, so the result below also covers a late write error.
  out.close();
  return static_cast<bool>(out);
}

bool WriteStreamedPackage(const std::filesystem::path& path, std::uint32_t productId,
                          std::uint64_t totalBytes, std::uint32_t windowBytes) {
  // The zero test must come first, since the remainder would otherwise divide by zero. The total
  // counts section data only, so the file is larger by its headers.
  if (windowBytes == 0 || totalBytes % windowBytes != 0) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto sectionCount = static_cast<std::uint32_t>(totalBytes / windowBytes);
  std::vector<std::uint8_t> header;
  PutPackageHeader(header, PACKAGE_FILE_MAGIC, productId, sectionCount);
  if (!WriteAll(out, header, header.size())) return false;
  // One pattern chunk serves the whole file. Each section starts again at its beginning, so all
  // sections carry the same data.
  const std::vector<std::uint8_t> chunk = PatternBytes(64 * 1024, 7);
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    // The address and area type keep their defaults, 0 and 1, which is what makes every section
    // target the same window.
    PackageSection section;
    section.length = windowBytes;
    std::vector<std::uint8_t> sectionHeader;
    PutSectionHeader(sectionHeader, section);
    if (!WriteAll(out, sectionHeader, sectionHeader.size())) return false;
    for (std::uint32_t left = windowBytes; left != 0;) {
      // A window of 100000 bytes is written as 65536 and then 34464 bytes; the last piece is cut
      // so that the data matches the header's length.
      const auto n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(chunk.size()));
      if (!WriteAll(out, chunk, n)) return false;
      left -= n;
    }
  }
  out.close();
  return static_cast<bool>(out);
}

}  // namespace velora::test
