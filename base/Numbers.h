// Numbers written by people: in command-line arguments and in simulated device paths.
//
// Error policy: a text is a number or it is refused (empty optional). Decimal digits, or "0x"
// (either case) followed by hex digits of either case; no sign, no spaces, nothing after the
// digits, never an empty digit string. Values above `max` are refused, not clipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velora::base {

std::optional<std::uint32_t> ParseU32(std::string_view text, std::uint32_t max = UINT32_MAX);
std::optional<std::uint32_t> ParseU32(std::wstring_view text, std::uint32_t max = UINT32_MAX);

}  // namespace velora::base
