// The file operations whose spelling differs between platforms.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/host/BinaryFile.h"

namespace velora::host {

// Opens a wide-character path for binary reading into `file` (set only when Opened). A pipe, a
// FIFO, a terminal or a device node may never deliver data, and a run blocked on one could
// never end, so none is opened; a directory cannot be opened at all. Where the platform allows
// it (Windows), the file stays shared for reading only: nobody can write it while it is held.
OpenResult OpenForBinaryRead(const wchar_t* path, std::FILE*& file);

// The same for a descriptor the caller opened; it is closed when refused.
OpenResult AdoptForBinaryRead(int descriptor, std::FILE*& file);

// fseek with a 64-bit offset. True when the position moved.
bool Seek64(std::FILE* file, std::int64_t offset, int origin);

// The file's size in bytes; false when it cannot be told.
bool FileSize(std::FILE* file, std::uint64_t& size);

}  // namespace velora::host
