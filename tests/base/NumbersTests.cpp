/*
 * Runs a table of texts through ParseU32, once as a narrow and once as a wide string, and expects
 * the same value or the same refusal from both. A separate test covers characters that only wide
 * text can hold.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/Numbers.h"

namespace velora {
namespace {

struct NumberCase {
  const char* text;
  // Inclusive: with a maximum of 10, "10" and "0xA" are accepted, "11" and "0xB" are not.
  std::uint32_t max;
  std::optional<std::uint32_t> expected;
};

// Every case is checked in both spellings (narrow for arguments, wide for device paths).
const NumberCase NUMBER_CASES[] = {
    {"0", UINT32_MAX, 0u},
    {"42", UINT32_MAX, 42u},
    {"007", UINT32_MAX, 7u},
    {"0x0", UINT32_MAX, 0u},
    {"0xAABB0011", UINT32_MAX, 0xAABB0011u},
    {"0Xff", UINT32_MAX, 0xFFu},
    {"0xaBcD", UINT32_MAX, 0xABCDu},
    {"4294967295", UINT32_MAX, 0xFFFFFFFFu},
    {"0xFFFFFFFF", UINT32_MAX, 0xFFFFFFFFu},
    {"4294967296", UINT32_MAX, std::nullopt},
    {"0x100000000", UINT32_MAX, std::nullopt},
    {"99999999999999999999", UINT32_MAX, std::nullopt},
    {"", UINT32_MAX, std::nullopt},
    {"0x", UINT32_MAX, std::nullopt},
    {"-1", UINT32_MAX, std::nullopt},
    {"+1", UINT32_MAX, std::nullopt},
    {" 1", UINT32_MAX, std::nullopt},
    {"1 ", UINT32_MAX, std::nullopt},
    {"12a", UINT32_MAX, std::nullopt},
    {"0x1G", UINT32_MAX, std::nullopt},
    {"0b101", UINT32_MAX, std::nullopt},
    {"10", 10, 10u},
    {"0xA", 10, 10u},
    {"0Xff", 255, 255u},
    {"11", 10, std::nullopt},
    {"0xB", 10, std::nullopt},
};

TEST(ParseU32, DecimalOrHexUpToTheMaximumAndNothingElse) {
  for (const NumberCase& c : NUMBER_CASES) {
    const std::string narrow = c.text;
    // Widening character by character is enough because the table holds only ASCII.
    const std::wstring wide(narrow.begin(), narrow.end());
    EXPECT_EQ(base::ParseU32(narrow, c.max), c.expected) << "'" << narrow << "' max " << c.max;
    EXPECT_EQ(base::ParseU32(wide, c.max), c.expected) << "wide '" << narrow << "' max " << c.max;
  }
}

TEST(ParseU32, WideTextBeyondAsciiIsNoDigit) {
  // Both texts begin validly, so only the last character can be the reason for the refusal.
  EXPECT_FALSE(base::ParseU32(std::wstring(L"1\u0661")));   // an Arabic-Indic digit one
  EXPECT_FALSE(base::ParseU32(std::wstring(L"0x\uFF21")));  // a full-width A
}

}  // namespace
}  // namespace velora
