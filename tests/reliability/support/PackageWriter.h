// Builds firmware package files for the reliability tests, the fuzz harnesses and the
// benchmarks: whole packages in memory, or large sparse ones whose data is never written.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velora::testing {

struct PackageSection {
  std::uint32_t address = 0;
  std::uint32_t areaType = 1;
  std::vector<std::uint8_t> data;  // `length` is data.size()
  std::array<std::uint8_t, 16> info{};
};

// The package file's bytes: header, then each section's header and data.
std::vector<std::uint8_t> BuildPackage(std::uint32_t productId,
                                       const std::vector<PackageSection>& sections);

// Writes `bytes` to `path`; false when the file could not be written completely.
bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Writes a package of `sectionCount` sections of `sectionLength` bytes each (area type 1,
// consecutive addresses) without writing their data: the file system keeps the gaps as
// holes, so a 1 GiB package costs a few KiB of disk. False when the file could not be made.
bool WriteSparsePackage(const std::filesystem::path& path, std::uint32_t productId,
                        std::uint32_t sectionCount, std::uint32_t sectionLength);

// Writes a package whose sections all target the same `windowBytes` of area 1 at address 0,
// streaming the data through a small buffer (the writer never holds the whole package).
// Data bytes follow a fixed pseudo-random sequence. False when the file could not be made.
bool WriteStreamedPackage(const std::filesystem::path& path, std::uint32_t productId,
                          std::uint64_t totalBytes, std::uint32_t windowBytes);

// Deterministic pseudo-random bytes (a simple LCG), for package data.
std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint32_t seed);

}  // namespace velora::testing
