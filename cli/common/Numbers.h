// Hex bytes in arguments and hex formatting for reports (numbers: base/Numbers.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::cli {

// Pairs of hex digits (either case) into bytes. Refuses odd digit counts, non-hex
// characters and more than `maxBytes` bytes. An empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, std::size_t maxBytes);

// "0x" followed by `digits` upper-case hex digits (more when the value needs them).
std::string Hex(std::uint64_t value, int digits = 8);

// Lower-case hex digits of the bytes, no separators.
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace velora::cli
