#include "cli/pack/images/ImageSegments.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace velora::cli {
namespace {

constexpr std::uint64_t ADDRESS_LIMIT = std::uint64_t{1} << 32;
// Filled gaps are bytes the package really carries: a fill is allowed no further than the
// device can be written (it sees 24 address bits), so that a far-away piece cannot make a
// section of gigabytes.
constexpr std::uint64_t FILL_SPAN_LIMIT = std::uint64_t{1} << 24;

std::uint64_t EndOf(const ImageSegment& segment) {
  return std::uint64_t{segment.address} + segment.data.size();
}

}  // namespace

std::string AddressRange(std::uint32_t address, std::uint64_t size) {
  char text[40];
  const std::uint64_t last = size == 0 ? address : address + size - 1;
  std::snprintf(text, sizeof text, "0x%08llX-0x%08llX", static_cast<unsigned long long>(address),
                static_cast<unsigned long long>(last));
  return text;
}

std::variant<std::vector<ImageSegment>, std::string> JoinSegments(
    std::vector<ImageSegment> segments, std::optional<std::uint8_t> fill) {
  segments.erase(std::remove_if(segments.begin(), segments.end(),
                                [](const ImageSegment& s) { return s.data.empty(); }),
                 segments.end());
  for (const ImageSegment& segment : segments) {
    if (EndOf(segment) > ADDRESS_LIMIT) {
      return segment.origin + " (" + AddressRange(segment.address, segment.data.size()) +
             ") reaches past address 0xFFFFFFFF";
    }
  }
  std::stable_sort(
      segments.begin(), segments.end(),
      [](const ImageSegment& a, const ImageSegment& b) { return a.address < b.address; });

  std::vector<ImageSegment> joined;
  std::string firstOrigin;  // of the first piece of the last joined segment
  ImageSegment lastPiece;   // its last piece, without the data
  for (ImageSegment& segment : segments) {
    if (!joined.empty()) {
      ImageSegment& previous = joined.back();
      // In address order, a piece can only overlap the one before it.
      if (segment.address < EndOf(previous)) {
        return lastPiece.origin + " (" +
               AddressRange(lastPiece.address, EndOf(previous) - lastPiece.address) + ") and " +
               segment.origin + " (" + AddressRange(segment.address, segment.data.size()) +
               ") share addresses";
      }
      const bool touching = segment.address == EndOf(previous);
      if (!touching && fill && EndOf(segment) - previous.address > FILL_SPAN_LIMIT) {
        return "filling the gap between " + lastPiece.origin + " and " + segment.origin +
               " would make a section of " + std::to_string(EndOf(segment) - previous.address) +
               " bytes, more than the 16 MiB the device addresses";
      }
      if (touching || fill) {
        previous.data.resize(segment.address - previous.address, fill.value_or(0));
        previous.data.insert(previous.data.end(), segment.data.begin(), segment.data.end());
        lastPiece.address = segment.address;
        lastPiece.origin = segment.origin;
        previous.origin = firstOrigin + " to " + segment.origin;
        continue;
      }
    }
    firstOrigin = segment.origin;
    lastPiece.address = segment.address;
    lastPiece.origin = segment.origin;
    joined.push_back(std::move(segment));
  }
  return joined;
}

}  // namespace velora::cli
