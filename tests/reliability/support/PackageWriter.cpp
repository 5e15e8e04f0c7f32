/*
 * Turns package descriptions into bytes, either in memory or straight into a file. The two header
 * helpers append encoded headers to a byte vector, and the builder and both file writers share
 * them, so all three produce the same layout. The file writers hold the stream in an owning
 * pointer: an early return closes it, while the success path releases it and checks the close
 * itself. After a failure a partial file may remain on disk.
 */
#include "tests/reliability/support/PackageWriter.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/package/PackageFormat.h"

namespace velora::testing {
namespace {

// The result of this close is dropped, so it serves the failure paths. It isn't called for a
// failed fopen, since unique_ptr skips its deleter on null.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Mode "wb" empties an existing file, so the old content is lost even if a later write fails.
FilePtr OpenForWriting(const std::filesystem::path& path) {
  return FilePtr(std::fopen(path.string().c_str(), "wb"));
}

void AppendPackageHeader(std::vector<std::uint8_t>& out, std::uint32_t productId,
                         std::uint32_t sectionCount) {
  std::uint8_t bytes[PACKAGE_HEADER_SIZE];
  EncodePackageHeader(PackageHeader{PACKAGE_MAGIC, productId, 0, sectionCount}, bytes);
  out.insert(out.end(), bytes, bytes + PACKAGE_HEADER_SIZE);
}

void AppendSectionHeader(std::vector<std::uint8_t>& out, std::uint32_t address,
                         std::uint32_t length, std::uint32_t areaType,
                         const std::array<std::uint8_t, 16>& info) {
  SectionHeader header{SECTION_MAGIC, address, length, areaType, {}};
  std::copy(info.begin(), info.end(), header.sectionInfo);
  std::uint8_t bytes[SECTION_HEADER_SIZE];
  EncodeSectionHeader(header, bytes);
  out.insert(out.end(), bytes, bytes + SECTION_HEADER_SIZE);
}

// An empty vector may return a null data pointer, so size 0 succeeds without calling fwrite.
bool WriteAll(std::FILE* file, const std::uint8_t* bytes, std::size_t size) {
  return size == 0 || std::fwrite(bytes, 1, size, file) == size;
}

}  // namespace

// The arithmetic wraps modulo 2^32. The top byte of the state is used because the low bits of such
// a generator repeat quickly, the lowest eight after at most 256 steps. Seed 0 starts at state 1,
// whose next state is 1015568748, giving a first byte of 0x3C.
std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::vector<std::uint8_t> BuildPackage(std::uint32_t productId,
                                       const std::vector<PackageSection>& sections) {
  std::vector<std::uint8_t> out;
  AppendPackageHeader(out, productId, static_cast<std::uint32_t>(sections.size()));
  for (const auto& section : sections) {
    AppendSectionHeader(out, section.address, static_cast<std::uint32_t>(section.data.size()),
                        section.areaType, section.info);
    out.insert(out.end(), section.data.begin(), section.data.end());
  }
  return out;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  FilePtr file = OpenForWriting(path);
  if (!file) return false;
  if (!WriteAll(file.get(), bytes.data(), bytes.size())) return false;
  // Buffered data may reach the disk only at the close, so its result counts. The release comes
  // first, or the deleter would close the stream a second time.
  return std::fclose(file.release()) == 0;
}

bool WriteSparsePackage(const std::filesystem::path& path, std::uint32_t productId,
                        std::uint32_t sectionCount, std::uint32_t sectionLength) {
  FilePtr file = OpenForWriting(path);
  if (!file) return false;
  std::vector<std::uint8_t> header;
  AppendPackageHeader(header, productId, sectionCount);
  if (!WriteAll(file.get(), header.data(), header.size())) return false;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    std::vector<std::uint8_t> section;
    AppendSectionHeader(section, i * sectionLength, sectionLength, 1, {});
    if (!WriteAll(file.get(), section.data(), section.size())) return false;
    // Seeking past the end writes nothing; the next header, written beyond the gap, is what
    // extends the file.
    if (sectionLength != 0 && fseeko(file.get(), sectionLength, SEEK_CUR) != 0) return false;
  }
  // A package that ends in a hole still needs its full length on disk: write the last byte.
  if (sectionCount != 0 && sectionLength != 0) {
    // After the last section the position is one past the wanted end. One step back and a one-byte
    // write gives the exact length, with that byte being zero like the rest of the hole.
    if (fseeko(file.get(), -1, SEEK_CUR) != 0) return false;
    const std::uint8_t zero = 0;
    if (!WriteAll(file.get(), &zero, 1)) return false;
  }
  return std::fclose(file.release()) == 0;
}

bool WriteStreamedPackage(const std::filesystem::path& path, std::uint32_t productId,
                          std::uint64_t totalBytes, std::uint32_t windowBytes) {
  // Checked before the file is opened, so bad arguments leave an existing file alone. `totalBytes`
  // counts section data without headers: 1 GiB in 1 MiB windows makes 1024 sections.
  if (windowBytes == 0 || totalBytes % windowBytes != 0) return false;
  FilePtr file = OpenForWriting(path);
  if (!file) return false;
  const auto sectionCount = static_cast<std::uint32_t>(totalBytes / windowBytes);
  std::vector<std::uint8_t> header;
  AppendPackageHeader(header, productId, sectionCount);
  if (!WriteAll(file.get(), header.data(), header.size())) return false;
  const std::vector<std::uint8_t> chunk = PatternBytes(64 * 1024, 7);
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    std::vector<std::uint8_t> section;
    AppendSectionHeader(section, 0, windowBytes, 1, {});
    if (!WriteAll(file.get(), section.data(), section.size())) return false;
    // Each section starts again at the head of the chunk, so the sections have identical data. A
    // window of 100000 bytes takes two writes, 65536 and then 34464.
    for (std::uint32_t left = windowBytes; left != 0;) {
      const auto n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(chunk.size()));
      if (!WriteAll(file.get(), chunk.data(), n)) return false;
      left -= n;
    }
  }
  return std::fclose(file.release()) == 0;
}

}  // namespace velora::testing
