/*
 * Compares 32-bit loads and stores with hand-laid bytes, lowest byte first; the 0xEE guards on
 * both sides of the target would reveal a store that strays beyond its four bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/ByteOrder.h"

namespace velora {
namespace {

TEST(ByteOrder, LeastSignificantByteFirstWhateverTheHost) {
  const std::uint8_t bytes[4] = {0x11, 0x00, 0xBB, 0xAA};
  EXPECT_EQ(base::LoadLE32(bytes), 0xAABB0011u);

  std::uint8_t stored[6] = {0xEE, 0, 0, 0, 0, 0xEE};
  base::StoreLE32(0xAABB0011u, stored + 1);
  const std::uint8_t expected[6] = {0xEE, 0x11, 0x00, 0xBB, 0xAA, 0xEE};  // neighbours untouched
  for (int i = 0; i < 6; ++i) EXPECT_EQ(stored[i], expected[i]) << i;
  EXPECT_EQ(base::LoadLE32(stored + 1), 0xAABB0011u);
}

}  // namespace
}  // namespace velora
