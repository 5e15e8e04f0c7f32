// Fuzzes the ELF reader of `velora pack --elf` (libelf): any bytes are read or refused, never
// changed; every segment read is bytes of the input, within 32-bit addresses, and whatever is
// read joins into sections that keep every byte at its address (fuzz/ImageSegmentChecks.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/pack/images/ElfImage.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageSegmentChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velora::fuzz::Require;
  const std::vector<std::uint8_t> before(data, data + size);
  const auto read = velora::cli::ReadElfImage(data, size);
  Require(std::equal(before.begin(), before.end(), data), "the reader changed its input");
  if (std::holds_alternative<std::string>(read)) return 0;
  const auto& pieces = std::get<std::vector<velora::cli::ImageSegment>>(read);
  for (const auto& piece : pieces) {
    Require(!piece.data.empty() && piece.data.size() <= size, "a segment larger than the file");
    Require(std::uint64_t{piece.address} + piece.data.size() <= (std::uint64_t{1} << 32),
            "a segment past 32-bit addresses");
    Require(std::search(data, data + size, piece.data.begin(), piece.data.end()) != data + size,
            "a segment's bytes are not in the file");
  }
  velora::fuzz::RequireSoundJoins(pieces);
  return 0;
}
