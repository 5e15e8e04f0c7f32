/*
 * Turns text into a bounded 32-bit number, with one template behind both the narrow and the wide
 * overload so that they accept the same texts.
 */
#include "base/Numbers.h"

#include <string_view>

namespace velora::base {
namespace {

template <typename Char>
int DigitValue(Char c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A') + 10;
  return -1;
}

template <typename Char>
std::optional<std::uint32_t> Parse(std::basic_string_view<Char> text, std::uint32_t max) {
  unsigned base = 10;
  // A bare "0x" is too short to count as a prefix, so it stays decimal and is refused at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const Char c : text) {
    const int digit = DigitValue(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    // The value is at most `max` before each step, so value * 16 + 15 cannot overflow 64 bits.
    value = value * base + static_cast<unsigned>(digit);
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> ParseU32(std::string_view text, std::uint32_t max) {
  return Parse(text, max);
}

std::optional<std::uint32_t> ParseU32(std::wstring_view text, std::uint32_t max) {
  return Parse(text, max);
}

}  // namespace velora::base
