/*
 * Turns text from a device or a path into something fit to print. PrintableDeviceText cuts a
 * fixed-size buffer at its first NUL and hands the rest to PrintableText, which checks the whole
 * text as UTF-8 once. Valid text is then walked one code point at a time, invalid text one byte at
 * a time, and both write what must not reach the terminal through AppendEscaped.
 */
#include "cli/devices/DeviceText.h"

#include <cstdio>
#include <cstring>

#include "base/Utf8.h"

namespace velora::cli {
namespace {

// The cast to unsigned char matters: where char is signed, 0xE2 would otherwise widen to a
// negative int and print as \xFFFFFFE2, which the buffer would cut short.
void AppendEscaped(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
    out += escaped;
  }
}

bool MustEscape(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// Length of the UTF-8 sequence that starts with `lead` (the text is known to be valid).
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Joins the payload bits of one whole sequence, whose size picks the case. E2 80 AE gives 0x2000 |
// 0 | 0x2E = U+202E, which MustEscape refuses, so it is shown as \xE2\x80\xAE.
char32_t DecodeValid(std::string_view sequence) {
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(sequence[i]));
  };
  switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  if (!base::Utf8ToWide(text).has_value()) {
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7F) {
        AppendEscaped(std::string_view(&c, 1), out);
      } else {
        out.push_back(c);
      }
    }
    return out;
  }
  for (std::size_t i = 0; i < text.size();) {
    // Stays on sequence boundaries because the text passed the UTF-8 check above.
    const std::string_view sequence =
        text.substr(i, SequenceLength(static_cast<unsigned char>(text[i])));
    if (MustEscape(DecodeValid(sequence))) {
      AppendEscaped(sequence, out);
    } else {
      out.append(sequence);
    }
    i += sequence.size();
  }
  return out;
}

std::string PrintableDeviceText(const char* bytes, std::size_t size) {
  const void* nul = std::memchr(bytes, '\0', size);
  const std::size_t length =
      nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
  return PrintableText(std::string_view(bytes, length));
}

}  // namespace velora::cli
