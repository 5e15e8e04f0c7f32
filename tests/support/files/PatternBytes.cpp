/*
 * Steps a 32-bit linear congruential generator once per byte and keeps its top eight bits, so
 * equal seeds repeat equal bytes.
 */
#include "tests/support/files/PatternBytes.h"

namespace velora::test {

std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

}  // namespace velora::test
