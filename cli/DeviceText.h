// Texts the device reports are 8-bit strings of unknown encoding; they are shown so that
// they cannot move the cursor, ring the bell or break the output's UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace velora::cli {

// The text up to the first NUL within `size` bytes (all of them when there is none). Valid
// UTF-8 without control characters stays as it is; otherwise control characters, backslashes
// and (for invalid UTF-8) every byte above 0x7F are written as \xNN.
std::string PrintableDeviceText(const char* bytes, std::size_t size);

}  // namespace velora::cli
