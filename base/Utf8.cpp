/*
 * Each direction works one code point at a time: decode it, test it with IsScalarValue, then
 * append it in the target encoding. Utf8ToWide decodes in its own loop and writes through
 * AppendWide. The two functions from wide text share NextCodePoint and AppendUtf8, and differ only
 * in how they treat a value that fails the test. The width of wchar_t is settled at compile time,
 * so surrogate pairs are built and joined only where it has two bytes.
 */
#include "base/Utf8.h"

#include <cstdint>

namespace velora::base {
namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
bool IsScalarValue(char32_t c) {
  return c <= 0x10FFFF && !IsSurrogate(c);
}

// For example, U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D and its low ten
// bits 0x200 give 0xDE00.
void AppendWide(std::wstring& out, char32_t c) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
      return;
    }
  }
  out.push_back(static_cast<wchar_t>(c));
}

// `c` is a Unicode scalar value.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The code point starting at wide[i] (a surrogate pair counts as one, and advances i past its
// first half); unpaired surrogates come back as they are, for the caller to judge.
char32_t NextCodePoint(std::wstring_view wide, std::size_t& i) {
  char32_t c = static_cast<char32_t>(wide[i]);
  if constexpr (sizeof(wchar_t) == 2) {
    // Drops the sign extension that a signed 16-bit wchar_t would bring into the range tests.
    c &= 0xFFFF;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char32_t>(wide[i + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i;
        return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      }
    }
  }
  return c;
}

}  // namespace

std::optional<std::wstring> Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::size_t extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
      // Continuation bytes 0x80 to 0xBF in lead position and bytes from 0xF8 up end here.
      return std::nullopt;
    }
    // Guards the reads of utf8[i + k] below: a three-byte lead with only two bytes left gives 2 <=
    // 2 and fails.
    if (utf8.size() - i <= extra) {
      if (extra > 0) return std::nullopt;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80. The scalar test catches
    // encoded surrogates, such as ED A0 80 for 0xD800.
    if (c < minimum || !IsScalarValue(c)) return std::nullopt;
    AppendWide(out, c);
    i += 1 + extra;
  }
  return out;
}

std::optional<std::string> WideToUtf8(std::wstring_view wide) {
  std::string out;
  // Only a starting size, since one wide unit can need three bytes or more.
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char32_t c = NextCodePoint(wide, i);
    if (!IsScalarValue(c)) return std::nullopt;
    AppendUtf8(out, c);
  }
  return out;
}

std::string WideToUtf8ForDisplay(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char32_t c = NextCodePoint(wide, i);
    AppendUtf8(out, IsScalarValue(c) ? c : REPLACEMENT_CHARACTER);
  }
  return out;
}

}  // namespace velora::base
