/*
 * Serves reads from a memory buffer, cut at its end: 8 bytes asked at offset 10 of 16 give 6.
 */
#include "engine/package/PackageSource.h"

#include <algorithm>
#include <cstring>

namespace velora {

std::size_t MemorySource::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  // Tested first, because m_size - offset would wrap.
  if (offset >= m_size) return 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - offset));
  if (count != 0) std::memcpy(buffer, m_data + offset, count);
  return count;
}

}  // namespace velora
