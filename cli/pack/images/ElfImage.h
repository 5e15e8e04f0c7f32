// ELF files: `velora pack --elf`, read with libelf (Linux builds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/pack/images/ImageSegments.h"

namespace velora::cli {

// The file bytes of every loadable segment (PT_LOAD) of an ELF image held in memory, at the
// segment's physical address (where a program's initialised data lies in flash, not where it is
// copied to at start), one segment each ("segment N", N its program header's index), in
// program header order; join them with JoinSegments. A segment's memory beyond its file bytes
// (zero-initialised data) is not flash content and is left out, and so are segments without
// file bytes. 32- and 64-bit ELF of either byte order. Refuses what is no ELF image, a
// segment whose bytes lie outside the file, and physical addresses that do not fit 32 bits.
std::variant<std::vector<ImageSegment>, std::string> ReadElfImage(const std::uint8_t* bytes,
                                                                  std::size_t size);

}  // namespace velora::cli
