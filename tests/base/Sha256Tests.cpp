// SHA-256 against the published test vectors, fed whole and in awkward pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Sha256.h"

namespace velora::base {
namespace {

std::string Digest(const std::string& message, std::size_t piece) {
  Sha256 sha;
  for (std::size_t at = 0; at < message.size(); at += piece) {
    sha.Update(message.data() + at, std::min(piece, message.size() - at));
  }
  return Sha256::ToHex(sha.Finish());
}

TEST(baseSha256, MatchesKnownVectorsHoweverTheInputIsCut) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits: the length no longer fits the first block",
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million 'a'", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"exactly one block", std::string(64, 'x'),
       "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64},
                              std::size_t{65}, std::max<std::size_t>(c.message.size(), 1)}) {
      EXPECT_EQ(Digest(c.message, piece), c.digest) << "fed in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace velora::base
