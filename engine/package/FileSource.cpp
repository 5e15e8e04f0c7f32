#include "engine/package/FileSource.h"

#include <algorithm>

namespace velora {

std::size_t FileSource::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  if (offset >= m_size) return 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - offset));
  if (!m_positioned || offset != m_position) {
    m_positioned = m_file.SeekTo(offset);
    if (!m_positioned) return 0;
    m_position = offset;
  }
  const std::size_t got = m_file.Read(buffer, count);
  m_position += got;
  // A short read leaves the file at its end or in error: the next read seeks again.
  m_positioned = got == count;
  return got;
}

}  // namespace velora
