// How the pieces of one program image become sections: address order, touching pieces joined,
// gaps kept or filled, shared addresses and addresses past 32 bits refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/pack/images/ImageSegments.h"
#include "tests/support/files/TestNames.h"

namespace velora::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives JoinSegments lists of pieces, mostly out of address order, and checks the sections it
// makes or the message it refuses with. Each case carries its input, an optional fill byte and one
// of two outcomes: a filled error text means a refusal is expected, an empty one means the joined
// list counts. A single parameterised test branches on that.
struct JoinCase {
  const char* name;
  std::vector<ImageSegment> pieces;
  std::optional<std::uint8_t> fill;
  std::vector<ImageSegment> joined;  // when `error` is empty
  std::string error;
};

class cliJoinSegments : public ::testing::TestWithParam<JoinCase> {};

TEST_P(cliJoinSegments, GivesTheSectionsOfOneImage) {
  const JoinCase& c = GetParam();
  const auto result = JoinSegments(c.pieces, c.fill);
  // An empty error marks a case that must succeed, so a refusal case has to spell out its message.
  if (!c.error.empty()) {
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << "joined without complaint";
    EXPECT_EQ(std::get<std::string>(result), c.error);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<std::vector<ImageSegment>>(result))
      << std::get<std::string>(result);
  const auto& joined = std::get<std::vector<ImageSegment>>(result);
  ASSERT_EQ(joined.size(), c.joined.size());
  for (std::size_t i = 0; i < joined.size(); ++i) {
    EXPECT_EQ(joined[i].address, c.joined[i].address) << "section " << i;
    EXPECT_EQ(joined[i].data, c.joined[i].data) << "section " << i;
    EXPECT_EQ(joined[i].origin, c.joined[i].origin) << "section " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, cliJoinSegments,
    ::testing::Values(
        JoinCase{"TouchingPiecesJoinInAddressOrder",
                 {{0x1003, {4, 5}, "b"}, {0x1000, {1, 2, 3}, "a"}, {0x1005, {6}, "c"}},
                 std::nullopt,
                 {{0x1000, {1, 2, 3, 4, 5, 6}, "a to c"}}},
        JoinCase{"GapsStayWithoutFill",
                 {{0x2000, {9}, "b"}, {0x1000, {1}, "a"}},
                 std::nullopt,
                 {{0x1000, {1}, "a"}, {0x2000, {9}, "b"}}},
        JoinCase{"FillClosesGaps",
                 {{0x1004, {9}, "b"}, {0x1000, {1}, "a"}, {0x1006, {7}, "c"}},
                 0xEE,
                 {{0x1000, {1, 0xEE, 0xEE, 0xEE, 9, 0xEE, 7}, "a to c"}}},
        JoinCase{"EmptyPiecesDropped",
                 {{0x1000, {}, "a"}, {0x1000, {1}, "b"}, {0x5000, {}, "c"}},
                 std::nullopt,
                 {{0x1000, {1}, "b"}}},
        JoinCase{
            "SharedAddressNamesBothPieces",
            {{0x1000, {1, 2, 3, 4}, "line 1"}, {0x1004, {5}, "line 2"}, {0x1003, {9}, "line 3"}},
            std::nullopt,
            {},
            "line 1 (0x00001000-0x00001003) and line 3 (0x00001003-0x00001003) share "
            "addresses"},
        JoinCase{"SharedAddressWithTheLastPieceOfAJoinedRun",
                 {{0x1000, {1, 2}, "line 1"}, {0x1002, {3, 4}, "line 2"}, {0x1003, {9}, "line 3"}},
                 std::nullopt,
                 {},
                 "line 2 (0x00001002-0x00001003) and line 3 (0x00001003-0x00001003) share "
                 "addresses"},
        JoinCase{"PastFourGigabytes",
                 {{0xFFFFFFFE, {1, 2, 3}, "segment 2"}},
                 std::nullopt,
                 {},
                 "segment 2 (0xFFFFFFFE-0x100000000) reaches past address 0xFFFFFFFF"},
        JoinCase{"UpToTheLastAddress",
                 {{0xFFFFFFFE, {1, 2}, "segment 2"}},
                 std::nullopt,
                 {{0xFFFFFFFE, {1, 2}, "segment 2"}}},
        JoinCase{"FillNoFurtherThanTheDeviceAddresses",
                 {{0x08000000, {1}, "segment 0"}, {0x09000000, {2}, "segment 1"}},
                 0xFF,
                 {},
                 "filling the gap between segment 0 and segment 1 would make a section of "
                 "16777217 bytes, more than the 16 MiB the device addresses"}),
    test::NameOfCase());

}  // namespace
}  // namespace velora::cli
