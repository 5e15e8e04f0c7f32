// The run compares the fingerprint of what it walked with the one of what it sent; both sides
// feed the same bytes cut differently (4 KiB pieces, 32-byte headers, blocks of the device).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/package/PackageDigest.h"
#include "tests/support/files/PatternBytes.h"

namespace velora::test {
namespace {

std::uint64_t DigestInPieces(const std::vector<std::uint8_t>& bytes, std::size_t piece) {
  PackageDigest digest;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    digest.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
  return digest.Value();
}

TEST(PackageDigest, TheCutBetweenPiecesNeverMattersAndEveryChangeShows) {
  const std::vector<std::uint8_t> bytes = PatternBytes(10007, 5);
  const std::uint64_t whole = DigestInPieces(bytes, bytes.size());
  for (std::size_t piece : {1u, 3u, 7u, 8u, 9u, 32u, 4096u}) {
    EXPECT_EQ(DigestInPieces(bytes, piece), whole) << piece;
  }
  // Each position, each bit: a single flipped bit changes the value.
  for (std::size_t at : {0u, 7u, 8u, 5000u, 10000u, 10006u}) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<std::uint8_t> changed = bytes;
      changed[at] ^= static_cast<std::uint8_t>(1u << bit);
      EXPECT_NE(DigestInPieces(changed, 4096), whole) << at << " bit " << bit;
    }
  }
  // Bytes appended or cut off change it too, zeros included.
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_NE(DigestInPieces(longer, 4096), whole);
  EXPECT_NE(DigestInPieces({bytes.begin(), bytes.end() - 1}, 4096), whole);
}

}  // namespace
}  // namespace velora::test
