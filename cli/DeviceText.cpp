/*
 * Makes a device's fixed-size text field printable by cutting it at the first NUL, judging the
 * encoding of the whole text once and then escaping byte by byte.
 */
#include "cli/DeviceText.h"

#include <cstdio>
#include <cstring>

#include "cli/Utf8.h"

namespace velora::cli {

std::string PrintableDeviceText(const char* bytes, std::size_t size) {
  const void* nul = std::memchr(bytes, '\0', size);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
  const std::string raw(bytes, length);
  const bool validUtf8 = Utf8ToWide(raw).has_value();

  std::string out;
  for (char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7F;
    // The backslash is escaped too: a literal \x07 sent by the device comes out as \x5Cx07 and
    // cannot be mistaken for an escaped bell.
    if (c == '\\' || control || (byte >= 0x80 && !validUtf8)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace velora::cli
