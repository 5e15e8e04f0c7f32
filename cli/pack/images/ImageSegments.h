// The loadable bytes of a program image (an ELF or Intel HEX file), as pieces of address space,
// and how the pieces of one image become a package's sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velora::cli {

// Bytes that belong at consecutive addresses from `address` on. `origin` names where in its
// file they come from ("segment 2", "lines 4-9") for messages.
struct ImageSegment {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> data;
  std::string origin;
};

// "0x00001000-0x00001FFF": the first and last address of `size` bytes from `address`.
std::string AddressRange(std::uint32_t address, std::uint64_t size);

// The segments in address order, empty ones dropped, each run of touching segments joined into
// one. With `fill`, the gaps between segments are filled with that byte, so that one segment
// remains. Refuses two segments that share an address, naming both, and segments that reach
// past address 0xFFFFFFFF.
std::variant<std::vector<ImageSegment>, std::string> JoinSegments(
    std::vector<ImageSegment> segments, std::optional<std::uint8_t> fill);

}  // namespace velora::cli
