// Sections of a package being built that would write the same device addresses: `velora pack`
// refuses them, whatever file each comes from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velora::cli {

// The addresses one section covers, and its source as messages name it.
struct SectionSpan {
  std::uint32_t areaType = 0;
  std::uint32_t address = 0;
  std::uint64_t length = 0;
  std::string source;
};

// A sentence naming two spans of one area type that share an address, with both ranges, or
// none when no two do. Spans of different area types never clash: each area is its own memory.
std::optional<std::string> FindSharedAddresses(std::vector<SectionSpan> spans);

}  // namespace velora::cli
