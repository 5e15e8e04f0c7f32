/*
 * Parses hex text into bytes, all or nothing, and formats numbers and runs of bytes as hex.
 */
#include "cli/common/Numbers.h"

#include <cstdio>

namespace velora::cli {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text,
                                                       std::size_t maxBytes) {
  // Checked before reserving, so maxBytes also bounds the allocation.
  if (text.size() % 2 != 0 || text.size() / 2 > maxBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "7f" gives 7 * 16 + 15 = 127.
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::string Hex(std::uint64_t value, int digits) {
  char buffer[32];
  // The * takes the width from digits, as a minimum: 0x483 with 4 gives 0x0483, and a wider value
  // keeps all its digits.
  std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buffer;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // High half first, the order in which ParseHexBytes reads a pair.
    out.push_back(DIGITS[bytes[i] >> 4]);
    out.push_back(DIGITS[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace velora::cli
