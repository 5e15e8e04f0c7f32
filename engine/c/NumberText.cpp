/*
 * Formats unsigned integers in stack buffers with room for the longest result: 20 decimal digits,
 * or 0x and eight hex digits.
 */
#include "engine/c/NumberText.h"

#include <cstdio>

namespace velora::c_api {

std::string Decimal(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  return text;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

}  // namespace velora::c_api
