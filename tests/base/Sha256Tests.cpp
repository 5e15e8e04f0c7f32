// SHA-256 against the published test vectors, fed whole and in awkward pieces, through each
// compress implementation; and the accelerated implementation against the portable one on
// random blocks, lengths and cut points.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/Sha256.h"
#include "base/Sha256Compress.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/TestNames.h"

namespace velora::base {
namespace {

// The table holds a lookup instead of the function itself, so the CPU is asked when a test runs.
struct Implementation {
  const char* name;
  // nullptr where this CPU or build lacks the implementation
  Sha256::CompressFunction (*find)();
};

// Gives the portable function the same lookup form as the accelerated one; it never returns null.
Sha256::CompressFunction Portable() {
  return &Sha256CompressPortable;
}

// GoogleTest finds this by argument type and uses it to print the parameter, instead of dumping
// the struct's bytes.
void PrintTo(const Implementation& implementation, std::ostream* out) {
  *out << implementation.name;
}

const Implementation IMPLEMENTATIONS[] = {
    {"portable", Portable},
    {"x86 SHA extensions", Sha256CompressWithShaExtensions},
};

// Feeds the message in the given pieces and whatever is left in one last Update, which may be
// empty; with no pieces the message goes in whole. The pieces must not add up to more than size,
// or size - at would wrap around.
std::string Digest(Sha256::CompressFunction compress, const void* message, std::size_t size,
                   const std::vector<std::size_t>& pieces) {
  Sha256 sha(compress);
  const auto* bytes = static_cast<const std::uint8_t*>(message);
  std::size_t at = 0;
  for (std::size_t piece : pieces) {
    sha.Update(bytes + at, piece);
    at += piece;
  }
  sha.Update(bytes + at, size - at);
  return Sha256::ToHex(sha.Finish());
}

// Cuts `size` into pieces of `piece` bytes (the last one shorter).
std::vector<std::size_t> EvenPieces(std::size_t size, std::size_t piece) {
  // 200 bytes in pieces of 63 give 63, 63, 63 and 11. The piece must not be 0, as it is the
  // divisor; a size of 0 gives no pieces.
  std::vector<std::size_t> pieces(size / piece, piece);
  if (size % piece != 0) pieces.push_back(size % piece);
  return pieces;
}

// Runs each TEST_P below once per implementation. SetUp skips the test when the lookup finds
// nothing, so the test bodies can rely on m_compress being set.
class Sha256Implementation : public ::testing::TestWithParam<Implementation> {
 protected:
  void SetUp() override {
    m_compress = GetParam().find();
    if (m_compress == nullptr)
      GTEST_SKIP() << "this CPU (or this build's target) has no " << GetParam().name;
  }

  Sha256::CompressFunction m_compress = nullptr;
};

TEST_P(Sha256Implementation, MatchesKnownVectorsHoweverTheInputIsCut) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  // Padding adds one marker byte and an 8-byte length, so the lengths sit around the block limits:
  // 55 + 9 = 64 just fits one block and 56 needs a second, 119 + 9 = 128 fills two and 120 needs a
  // third.
  const std::vector<Case> cases = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"55 bytes: the longest padded within its block", std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"448 bits: the length no longer fits the first block",
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"exactly one block", std::string(64, 'x'),
       "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
      {"119 bytes: padding fills the second block", std::string(119, 'a'),
       "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {"120 bytes: padding needs a third block", std::string(120, 'a'),
       "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million 'a'", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sizes fall below, on and above the 64-byte block, and the last one feeds the message
    // whole. The max keeps the empty message from asking EvenPieces for pieces of 0 bytes.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64}, std::size_t{65},
          std::size_t{200}, std::max<std::size_t>(c.message.size(), 1)}) {
      EXPECT_EQ(Digest(m_compress, c.message.data(), c.message.size(),
                       EvenPieces(c.message.size(), piece)),
                c.digest)
          << "fed in pieces of " << piece;
    }
  }
}

// Random lengths around and across block boundaries, cut at random points (empty pieces
// included), give the portable digest of the message fed whole.
TEST_P(Sha256Implementation, RandomCutsGiveTheDigestOfTheWholeMessage) {
  // A fixed seed, so a failing round comes back on the next run.
  std::mt19937 random(20240611);
  // Room for the largest message at the largest offset: 4096 + 63 is still below 4160.
  const std::vector<std::uint8_t> data = test::PatternBytes(4096 + 64, 7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 4096)(random);
    const std::size_t offset = std::uniform_int_distribution<std::size_t>(0, 63)(random);
    const std::uint8_t* message = data.data() + offset;  // any alignment
    std::vector<std::size_t> cuts(std::uniform_int_distribution<std::size_t>(0, 8)(random));
    for (std::size_t& cut : cuts) cut = std::uniform_int_distribution<std::size_t>(0, size)(random);
    // Sorting keeps the differences below from wrapping around, and equal cuts become empty
    // pieces. For size 100, the cuts 70, 20, 20 give pieces of 20, 0 and 50, and Digest feeds the
    // last 30 itself.
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::size_t> pieces;
    std::size_t previous = 0;
    for (std::size_t cut : cuts) {
      pieces.push_back(cut - previous);
      previous = cut;
    }
    SCOPED_TRACE(::testing::Message()
                 << "size " << size << ", offset " << offset << ", " << cuts.size() << " cuts");
    // For the portable entry this checks only the buffering between pieces; for the accelerated
    // one it checks the compress function as well.
    EXPECT_EQ(Digest(m_compress, message, size, pieces),
              Digest(&Sha256CompressPortable, message, size, {}));
  }
}

// The TEST_P bodies run only for the implementations in this table, so a new one has to be added
// there.
INSTANTIATE_TEST_SUITE_P(baseSha256, Sha256Implementation, ::testing::ValuesIn(IMPLEMENTATIONS),
                         test::NameOfCase());

// Any state, any number of blocks at once, any alignment: the same state as the portable
// compress. Runs of several blocks check that the state carried from block to block is the
// state the portable compress leaves.
TEST(baseSha256, ShaExtensionsCompressLikePortable) {
  const Sha256::CompressFunction accelerated = Sha256CompressWithShaExtensions();
  if (accelerated == nullptr)
    GTEST_SKIP() << "this CPU (or this build's target) has no SHA extensions";
  std::mt19937 random(42);
  // 17 blocks plus 15 bytes, so the longest run still fits at the largest offset.
  const std::vector<std::uint8_t> data = test::PatternBytes(17 * 64 + 15, 11);
  for (int round = 0; round < 200; ++round) {
    Sha256::State start;
    // Starts from arbitrary states, not just the standard initial one, so that a slip in loading
    // or storing any word shows.
    for (std::uint32_t& word : start) word = random();
    const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 17)(random);
    const std::size_t offset = std::uniform_int_distribution<std::size_t>(0, 15)(random);
    // Compress works on the state in place, so each implementation needs its own copy of the same
    // start.
    Sha256::State portable = start, fast = start;
    Sha256CompressPortable(portable, data.data() + offset, count);
    accelerated(fast, data.data() + offset, count);
    EXPECT_EQ(fast, portable) << count << " blocks at offset " << offset;
  }
}

TEST(baseSha256, DefaultCompressGivesTheKnownDigests) {
  const std::string million(1000000, 'a');
  // Constructed without a function, so whichever compress the class picks by default has to reach
  // the known digest.
  Sha256 sha;
  sha.Update(million.data(), million.size());
  EXPECT_EQ(Sha256::ToHex(sha.Finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace velora::base
