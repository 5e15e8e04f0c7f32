// The two file operations whose spelling differs between platforms.
#pragma once

#include <cstdint>
#include <cstdio>

namespace velora::host {

// Opens a wide-character path for binary reading; null when it cannot be opened.
std::FILE* OpenForBinaryRead(const wchar_t* path);

// fseek with a 64-bit offset. True when the position moved.
bool Seek64(std::FILE* file, std::int64_t offset, int origin);

}  // namespace velora::host
