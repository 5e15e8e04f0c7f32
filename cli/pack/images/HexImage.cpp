/*
 * Decodes Intel HEX text line by line into addressed pieces of data. A line passes through
 * RecordBytes, a length check and the checksum before its type is acted on, so the field reads can
 * rely on a complete record. Address records leave a base and a flag behind that place the data
 * records after them, so the order of records matters. Only the end-of-file record leads to
 * success.
 */
#include "cli/pack/images/HexImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velora::cli {
namespace {

enum RecordType : std::uint8_t {
  RECORD_DATA = 0x00,
  RECORD_END_OF_FILE = 0x01,
  RECORD_SEGMENT_ADDRESS = 0x02,
  RECORD_START_SEGMENT = 0x03,
  RECORD_LINEAR_ADDRESS = 0x04,
  RECORD_START_LINEAR = 0x05,
};

// A record's fields: length, offset (2 bytes), type, data, checksum.
constexpr std::size_t RECORD_OVERHEAD = 5;

std::optional<std::uint8_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

// The bytes a record's hex digits spell, or an error sentence.
std::variant<std::vector<std::uint8_t>, std::string> RecordBytes(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::string("an odd number of hex digits");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const auto high = HexDigit(digits[i]);
    const auto low = HexDigit(digits[i + 1]);
    if (!high || !low) {
      // When both digits are bad, the first is reported. Columns count from 1 and the colon takes
      // column 1, so digits[0] is column 2.
      const char bad = high ? digits[i + 1] : digits[i];
      return "'" + std::string(1, bad) + "' at column " + std::to_string(i + (high ? 3 : 2)) +
             " is no hex digit";
    }
    bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
  }
  return bytes;
}

std::string Hex2(std::uint8_t value) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  return {DIGITS[value >> 4], DIGITS[value & 0xF]};
}

}  // namespace

std::variant<std::vector<ImageSegment>, std::string> ReadHexImage(std::string_view text) {
  std::vector<ImageSegment> segments;
  // Both bases start at 0 in linear form, so without address records the data lies at its plain
  // 16-bit offsets.
  std::uint32_t segmentBase = 0;  // from record 02
  std::uint32_t linearBase = 0;   // from record 04
  bool segmented = false;         // the last address record was 02
  std::size_t lineNumber = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    ++lineNumber;
    const std::size_t newline = text.find('\n', position);
    std::string_view line = text.substr(
        position, newline == std::string_view::npos ? std::string_view::npos : newline - position);
    // Moved on before any check, so that skipping an empty line cannot loop on it.
    position = newline == std::string_view::npos ? text.size() : newline + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;

    const std::string where = "line " + std::to_string(lineNumber);
    if (line.front() != ':') return where + ": a record starts with ':'";
    auto parsed = RecordBytes(line.substr(1));
    if (const auto* error = std::get_if<std::string>(&parsed)) return where + ": " + *error;
    const std::vector<std::uint8_t>& record = std::get<std::vector<std::uint8_t>>(parsed);
    // The size test comes first because a line of just ":" gives an empty record without a length
    // byte. The shortest valid record has 5 bytes and a length byte of 0.
    if (record.size() < RECORD_OVERHEAD || record.size() != RECORD_OVERHEAD + record[0]) {
      return where + ": the record holds " + std::to_string(record.size()) +
             " bytes, not the 5 + " + std::to_string(record.empty() ? 0 : record[0]) +
             " its length byte says";
    }
    std::uint8_t sum = 0;
    for (std::uint8_t byte : record) sum = static_cast<std::uint8_t>(sum + byte);
    if (sum != 0) {
      // A valid record's bytes, checksum included, add up to 0 modulo 256. For ":00000001FE" the
      // sum is FF, and FE minus FF gives the expected FF.
      const std::uint8_t expected = static_cast<std::uint8_t>(record.back() - sum);
      return where + ": checksum " + Hex2(record.back()) + " is wrong (the record's bytes give " +
             Hex2(expected) + ")";
    }

    const std::uint8_t length = record[0];
    const std::uint16_t offset = static_cast<std::uint16_t>(record[1] << 8 | record[2]);
    const std::uint8_t type = record[3];
    const std::uint8_t* data = record.data() + 4;
    // Has to run before data[0] and data[1] are read as an address, since a shorter record would
    // supply its checksum byte instead.
    auto wantLength = [&](std::uint8_t wanted) -> std::optional<std::string> {
      if (length == wanted) return std::nullopt;
      return where + ": a record of type " + Hex2(type) + " carries " + std::to_string(wanted) +
             " data bytes, this one " + std::to_string(length);
    };
    switch (type) {
      case RECORD_DATA: {
        if (segmented) {
          // The offset wraps within the segment: a record crossing its end is two pieces.
          const std::size_t first = std::min<std::size_t>(length, 0x10000 - offset);
          // With offset 0xFFF8 and 16 bytes, first is 8 and the other 8 bytes go to the segment's
          // start.
          segments.push_back({segmentBase + offset, {data, data + first}, where});
          if (first < length)
            segments.push_back({segmentBase, {data + first, data + length}, where});
        } else {
          // Linear addresses do not wrap, so the sum is made in 64 bits to see an overrun. From
          // 0xFFFFFFF0, 16 bytes still fit and 17 are refused.
          const std::uint64_t address = std::uint64_t{linearBase} + offset;
          if (address + length > (std::uint64_t{1} << 32)) {
            return where + ": the data reaches past address 0xFFFFFFFF";
          }
          segments.push_back({static_cast<std::uint32_t>(address), {data, data + length}, where});
        }
        break;
      }
      case RECORD_END_OF_FILE:
        if (auto error = wantLength(0)) return *error;
        // Without data records before it, this returns an empty list, not an error.
        return segments;
      case RECORD_SEGMENT_ADDRESS:
        if (auto error = wantLength(2)) return *error;
        // The value counts units of 16 bytes: 0x1234 gives base 0x12340.
        segmentBase = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 4;
        segmented = true;
        break;
      case RECORD_LINEAR_ADDRESS:
        if (auto error = wantLength(2)) return *error;
        // The value is the upper half of the address: 0x0800 gives 0x08000000. The cast comes
        // before the shift because 0x8000 shifted by 16 does not fit a signed int.
        linearBase = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 16;
        segmented = false;
        break;
      case RECORD_START_SEGMENT:
      case RECORD_START_LINEAR:
        if (auto error = wantLength(4)) return *error;
        break;
      default: return where + ": record type " + Hex2(type) + " is unknown";
    }
  }
  // An empty text ends here too, with line number 0.
  return "the file ends without an end-of-file record (:00000001FF) after line " +
         std::to_string(lineNumber);
}

}  // namespace velora::cli
