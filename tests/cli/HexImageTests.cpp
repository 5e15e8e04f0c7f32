// The Intel HEX reader of `velora pack --hex`: the addresses each record type gives, and the
// refusals, each naming its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/pack/images/HexImage.h"
#include "tests/support/files/TestNames.h"

namespace velora::cli {
namespace {

// One record with its length and checksum worked out.
std::string Record(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data) {
  // The first four bytes of a record: length, the offset with its high byte first, and the type.
  // The length is a single byte, so more than 255 data bytes would be cut down without notice; the
  // cases here use at most four.
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                     static_cast<std::uint8_t>(offset >> 8),
                                     static_cast<std::uint8_t>(offset), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  // The checksum brings the sum of all bytes to 0 modulo 256. Record(0, 0, {1}) sums to 01 + 01 =
  // 02, so it ends in FE. For a sum of 0 the cast turns 0x100 into 00.
  bytes.push_back(static_cast<std::uint8_t>(0x100 - sum));
  std::string line = ":";
  // Two digits and the terminating zero that snprintf writes.
  char digits[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
  }
  return line + "\n";
}

// Puts the carriage return before the last character, so the line must not be empty and must end
// in a line break, as those from Record do.
std::string CrLf(std::string line) {
  return line.insert(line.size() - 1, "\r");
}

// Written out in full, so it does not depend on Record: its bytes sum to 01, which gives the
// checksum FF.
const std::string END = ":00000001FF\n";

// What one returned segment must look like. The origin is the line of the data record, counted
// from 1 with empty lines included.
struct Piece {
  std::uint32_t address;
  std::vector<std::uint8_t> data;
  std::string origin;
};

struct ReadCase {
  const char* name;
  std::string text;
  std::vector<Piece> pieces;
};

class cliHexRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(cliHexRead, GivesEachDataRecordAtItsAddress) {
  const ReadCase& c = GetParam();
  const auto read = ReadHexImage(c.text);
  ASSERT_TRUE(std::holds_alternative<std::vector<ImageSegment>>(read))
      << std::get<std::string>(read);
  const auto& segments = std::get<std::vector<ImageSegment>>(read);
  // Fatal, because the loop indexes both lists by the same i.
  ASSERT_EQ(segments.size(), c.pieces.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i].address, c.pieces[i].address) << "piece " << i;
    EXPECT_EQ(segments[i].data, c.pieces[i].data) << "piece " << i;
    EXPECT_EQ(segments[i].origin, c.pieces[i].origin) << "piece " << i;
  }
}

// A type 4 record gives the upper half: 0x0800 and offset 0xFFFE make 0x0800FFFE, and the four
// bytes run on past the 64 KiB border as one piece. A type 2 record is multiplied by 16: 0x1234
// gives 0x12340. There the offset wraps after 0xFFFF, so byte 7 lies at 0x12340 + 0xFFFF and bytes
// 8 and 9 are back at 0x12340, which makes two pieces of one line. Later base records replace
// earlier ones: 0x0001 times 16 plus 4 is 0x14.
INSTANTIATE_TEST_SUITE_P(
    Records, cliHexRead,
    ::testing::Values(ReadCase{"PlainOffsets",
                               Record(0, 0x1000, {1, 2, 3}) + Record(0, 0x0010, {4}) + END,
                               {{0x1000, {1, 2, 3}, "line 1"}, {0x0010, {4}, "line 2"}}},
                      ReadCase{"LinearBaseAddsUpperHalf",
                               Record(4, 0, {0x08, 0x00}) + Record(0, 0xFFFE, {1, 2, 3, 4}) + END,
                               {{0x0800FFFE, {1, 2, 3, 4}, "line 2"}}},
                      ReadCase{"SegmentBaseIsTimesSixteenAndWrapsInItsSegment",
                               Record(2, 0, {0x12, 0x34}) + Record(0, 0xFFFF, {7, 8, 9}) + END,
                               {{0x12340 + 0xFFFF, {7}, "line 2"}, {0x12340, {8, 9}, "line 2"}}},
                      ReadCase{"LatestAddressRecordDecides",
                               Record(2, 0, {0x10, 0x00}) + Record(4, 0, {0x00, 0x02}) +
                                   Record(0, 4, {1}) + Record(2, 0, {0x00, 0x01}) +
                                   Record(0, 4, {2}) + END,
                               {{0x00020004, {1}, "line 3"}, {0x00000014, {2}, "line 5"}}},
                      ReadCase{"StartAddressesIgnoredEmptyLinesAndCrLfAccepted",
                               "\r\n" + Record(5, 0, {0x08, 0, 1, 0x01}) + "\n" +
                                   Record(3, 0, {0, 0, 1, 0}) + CrLf(Record(0, 0x20, {0x55})) + END,
                               {{0x20, {0x55}, "line 5"}}},
                      ReadCase{"NothingAfterEndOfFileIsRead",
                               Record(0, 0, {5}) + END + "garbage\n",
                               {{0, {5}, "line 1"}}},
                      ReadCase{"LowerCaseDigitsAndNoFinalNewline",
                               ":0100a000ab"
                               "b4\n:00000001ff",
                               {{0xA0, {0xAB}, "line 1"}}}),
    test::NameOfCase());

// The error is the whole expected message, so the line number and the figures in it are checked
// along with the wording.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string error;
};

class cliHexRefusal : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(cliHexRefusal, NamesTheLine) {
  const ErrorCase& c = GetParam();
  const auto read = ReadHexImage(c.text);
  ASSERT_TRUE(std::holds_alternative<std::string>(read)) << "read as valid";
  EXPECT_EQ(std::get<std::string>(read), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, cliHexRefusal,
    ::testing::Values(
        ErrorCase{"WrongChecksum", Record(0, 0, {1}) + ":0100000001FF\n" + END,
                  "line 2: checksum FF is wrong (the record's bytes give FE)"},
        ErrorCase{"NoColon", "\n0100000001FE\n", "line 2: a record starts with ':'"},
        ErrorCase{"NotHex", ":01000000G1FE\n", "line 1: 'G' at column 10 is no hex digit"},
        ErrorCase{"OddDigits", ":01000000011\n", "line 1: an odd number of hex digits"},
        ErrorCase{"LengthByteTooLarge", ":0200000001FD\n",
                  "line 1: the record holds 6 bytes, not the 5 + 2 its length byte says"},
        ErrorCase{"TooShortForAnyRecord", ":0000\n",
                  "line 1: the record holds 2 bytes, not the 5 + 0 its length byte says"},
        ErrorCase{"UnknownType", Record(0, 0, {1}) + Record(6, 0, {}) + END,
                  "line 2: record type 06 is unknown"},
        ErrorCase{"StartSegmentAddressOfWrongLength", Record(3, 0, {0, 0}) + END,
                  "line 1: a record of type 03 carries 4 data bytes, this one 2"},
        ErrorCase{"LinearAddressOfWrongLength", Record(4, 0, {0x08}) + END,
                  "line 1: a record of type 04 carries 2 data bytes, this one 1"},
        ErrorCase{"EndOfFileWithData", Record(1, 0, {0}),
                  "line 1: a record of type 01 carries 0 data bytes, this one 1"},
        ErrorCase{"PastFourGigabytes", Record(4, 0, {0xFF, 0xFF}) + Record(0, 0xFFFF, {1, 2}) + END,
                  "line 2: the data reaches past address 0xFFFFFFFF"},
        ErrorCase{"NoEndOfFileRecord", Record(0, 0, {1}) + Record(0, 1, {2}),
                  "the file ends without an end-of-file record (:00000001FF) after line 2"},
        ErrorCase{"Empty", "",
                  "the file ends without an end-of-file record (:00000001FF) after line 0"}),
    test::NameOfCase());

}  // namespace
}  // namespace velora::cli
