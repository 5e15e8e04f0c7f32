/*
 * Converts text between wide strings and UTF-8, strictly in both directions: one malformed
 * sequence makes the whole result empty, and nothing is replaced or dropped. Both directions work
 * code point by code point: decode, check, then append the other form. The size of wchar_t decides
 * whether code points from 0x10000 up travel as surrogate pairs or as single units.
 */
#include "sim/SimText.h"

namespace velora::sim {
namespace {

// Expects a code point the caller has already checked; surrogates and values above 0x10FFFF are
// not refused here.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::optional<std::string> WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      // Where a 16-bit wchar_t is signed, the cast extends its sign; the mask restores the plain
      // unit for the range tests.
      code &= 0xFFFF;
      if (code >= 0xD800 && code <= 0xDBFF) {
        if (i + 1 >= text.size()) return std::nullopt;
        const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is then skipped,
        // as on its own it would count as unpaired.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else if (code >= 0xDC00 && code <= 0xDFFF) {
        return std::nullopt;
      }
    } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return std::nullopt;
    }
    AppendUtf8(out, code);
  }
  return out;
}

std::optional<std::wstring> Utf8ToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t extra = lead < 0x80 ? 0
                              : (lead >> 5) == 0x6 ? 1
                              : (lead >> 4) == 0xE ? 2
                              : (lead >> 3) == 0x1E ? 3
                                                    : 4;  // a stray continuation byte or 0xF8+
    // i + extra is the index of the sequence's last byte, so a sequence cut short by the end of
    // the text is refused before the loop reads beyond it.
    if (extra == 4 || i + extra >= text.size()) return std::nullopt;
    // The mask keeps the lead's payload bits: 0xE2 has extra = 2, so 0xE2 & 0x0F = 2.
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t MIN_OF_LENGTH[] = {0, 0x80, 0x800, 0x10000};
    // The minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
    // reach.
    if (code < MIN_OF_LENGTH[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    if (sizeof(wchar_t) == 2 && code >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(code);
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace velora::sim
