/*
 * Checks the segment join against a simple model: a map from address to byte, built straight from
 * the pieces. The pieces are joined first without a fill byte, where success or refusal must match
 * what the model predicts, then with one. Sections that come back are compared with the map in
 * both directions, so neither an invented nor a lost byte passes. Size limits keep large images
 * out of the map and wide gaps out of the filled join.
 */
#include "fuzz/ImageSegmentChecks.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "fuzz/FuzzSupport.h"

namespace velora::fuzz {
namespace {

constexpr std::uint8_t FILL = 0xA5;
// The checks look at every byte: larger images (an ELF file whose segments all name the whole
// input, a fill across megabytes) are joined but not compared byte by byte, to keep the fuzzer
// fast.
constexpr std::uint64_t CHECKED_BYTES = 1 << 20;

// Every address the pieces give a byte to, with the byte; false when two give one address.
bool ByteMap(const std::vector<cli::ImageSegment>& pieces,
             std::map<std::uint64_t, std::uint8_t>& bytes) {
  for (const cli::ImageSegment& piece : pieces) {
    for (std::size_t i = 0; i < piece.data.size(); ++i) {
      // emplace leaves an address already present alone and reports it, so an overlap counts even
      // when both bytes are equal.
      if (!bytes.emplace(std::uint64_t{piece.address} + i, piece.data[i]).second) return false;
    }
  }
  return true;
}

void RequireJoined(const std::vector<cli::ImageSegment>& joined,
                   const std::map<std::uint64_t, std::uint8_t>& bytes, bool filled) {
  std::uint64_t previousEnd = 0;
  std::size_t covered = 0;
  for (std::size_t s = 0; s < joined.size(); ++s) {
    const cli::ImageSegment& section = joined[s];
    const std::uint64_t end = std::uint64_t{section.address} + section.data.size();
    Require(!section.data.empty(), "an empty section");
    Require(end <= (std::uint64_t{1} << 32), "a section reaches past 32-bit addresses");
    // The comparison is strict: after a section of 16 bytes at 0x100, previousEnd is 0x110 and the
    // next may start at 0x111 at the earliest. The first section is exempt because it may start at
    // 0.
    Require(s == 0 || section.address > previousEnd,
            "sections out of order, sharing addresses or touching without being joined");
    previousEnd = end;
    for (std::size_t i = 0; i < section.data.size(); ++i) {
      const auto found = bytes.find(std::uint64_t{section.address} + i);
      if (found == bytes.end()) {
        Require(filled && section.data[i] == FILL, "a byte no piece gave, and not the fill");
        continue;
      }
      Require(found->second == section.data[i], "a byte moved or changed");
      ++covered;
    }
  }
  // Sections share no address, so no byte was counted twice and equal counts mean that every
  // piece's byte was found.
  Require(covered == bytes.size(), "a piece's byte is missing from the sections");
  Require(!filled || joined.size() <= 1, "gaps left although a fill byte was given");
}

}  // namespace

void RequireSoundJoins(const std::vector<cli::ImageSegment>& pieces) {
  std::uint64_t total = 0;
  std::uint64_t lowest = UINT64_MAX, highest = 0;
  for (const cli::ImageSegment& piece : pieces) {
    total += piece.data.size();
    if (piece.data.empty()) continue;
    lowest = std::min<std::uint64_t>(lowest, piece.address);
    highest = std::max<std::uint64_t>(highest, std::uint64_t{piece.address} + piece.data.size());
  }
  if (total > CHECKED_BYTES) {
    (void)cli::JoinSegments(pieces, std::nullopt);
    return;
  }
  std::map<std::uint64_t, std::uint8_t> bytes;
  const bool apart = ByteMap(pieces, bytes);
  bool fits = true;
  for (const cli::ImageSegment& piece : pieces)
    fits = fits && std::uint64_t{piece.address} + piece.data.size() <= (std::uint64_t{1} << 32);

  const auto plain = cli::JoinSegments(pieces, std::nullopt);
  // Ending exactly at 2^32 still fits: 16 bytes at 0xFFFFFFF0 must join, 17 must be refused.
  Require(std::holds_alternative<std::string>(plain) == !(apart && fits),
          "the join refused pieces that are apart and fit, or took pieces that are not");
  if (const auto* joined = std::get_if<std::vector<cli::ImageSegment>>(&plain)) {
    RequireJoined(*joined, bytes, false);
  }
  // Without data, lowest stays at its maximum and highest at 0; the first comparison keeps the
  // unsigned difference from wrapping.
  if (highest > lowest && highest - lowest > CHECKED_BYTES) return;
  const auto filled = cli::JoinSegments(pieces, FILL);
  if (const auto* joined = std::get_if<std::vector<cli::ImageSegment>>(&filled)) {
    RequireJoined(*joined, bytes, true);
  }
}

}  // namespace velora::fuzz
