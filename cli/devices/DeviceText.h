// Texts the device reports are 8-bit strings of unknown encoding; they are shown so that
// they cannot move the cursor, ring the bell, reorder the line or break the output's UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velora::cli {

// The text up to the first NUL within `size` bytes (all of them when there is none), made
// printable as PrintableText does.
std::string PrintableDeviceText(const char* bytes, std::size_t size);

// Valid UTF-8 without control characters stays as it is, backslashes included (Windows paths
// shown must work when given back). Written as \xNN, byte by byte: C0 controls and DEL, C1 controls
// (U+0080-U+009F, which some terminals obey as escape sequences), the bidirectional embeddings,
// overrides and isolates (U+202A-U+202E, U+2066-U+2069, which make a line read differently from
// what it holds), and for text that is not valid UTF-8 every byte above 0x7F.
std::string PrintableText(std::string_view text);

}  // namespace velora::cli
