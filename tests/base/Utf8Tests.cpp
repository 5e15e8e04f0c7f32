#include <gtest/gtest.h>

#include <string>

#include "base/Utf8.h"

namespace velora {
namespace {

TEST(Utf8, RoundTripsEveryLengthOfSequence) {
  const std::string text = "pkg/\xC3\xA9t\xC3\xA9/\xE5\x9B\xBA\xE4\xBB\xB6 \xF0\x9F\x94\xA7.bin";
  const auto wide = base::Utf8ToWide(text);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(*wide, L"pkg/\u00E9t\u00E9/\u56FA\u4EF6 \U0001F527.bin");
  EXPECT_EQ(base::WideToUtf8(*wide), text);
  EXPECT_EQ(base::WideToUtf8ForDisplay(*wide), text);
  EXPECT_EQ(base::Utf8ToWide(""), std::wstring());
  EXPECT_EQ(base::WideToUtf8(L""), std::string());
}

TEST(Utf8, MalformedUtf8IsRefused) {
  const char* malformed[] = {
      "\xC3",              // cut short
      "\xC3(",             // no continuation byte
      "\x80",              // stray continuation byte
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "a\xFF",
  };
  for (const char* bytes : malformed) EXPECT_FALSE(base::Utf8ToWide(bytes).has_value()) << bytes;
}

// Wide text that is no Unicode: unpaired surrogates (both widths of wchar_t can hold them) and,
// where wchar_t has 32 bits, values past U+10FFFF.
std::wstring InvalidWideTexts(int which) {
  switch (which) {
    case 0: return std::wstring(L"a") + static_cast<wchar_t>(0xD800);         // high, at the end
    case 1: return std::wstring(1, static_cast<wchar_t>(0xD800)) + L"b";      // high, no low
    case 2: return std::wstring(L"a") + static_cast<wchar_t>(0xDC00) + L"b";  // lone low
    default: return {};
  }
}

TEST(Utf8, WideTextThatIsNoUnicodeIsRefusedOrReplacedForDisplay) {
  for (int which = 0; which < 3; ++which) {
    const std::wstring text = InvalidWideTexts(which);
    EXPECT_FALSE(base::WideToUtf8(text).has_value()) << which;
    const std::string shown = base::WideToUtf8ForDisplay(text);
    EXPECT_NE(shown.find("\xEF\xBF\xBD"), std::string::npos) << which;  // U+FFFD
  }
  EXPECT_EQ(base::WideToUtf8ForDisplay(InvalidWideTexts(2)),
            "a\xEF\xBF\xBD"
            "b");
  if constexpr (sizeof(wchar_t) == 4) {
    const std::wstring beyond(1, static_cast<wchar_t>(0x110000));
    EXPECT_FALSE(base::WideToUtf8(beyond).has_value());
    EXPECT_EQ(base::WideToUtf8ForDisplay(beyond), "\xEF\xBF\xBD");
  }
}

}  // namespace
}  // namespace velora
