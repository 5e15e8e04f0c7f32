/*
 * Builds an ELF image in a byte vector, in 32-bit or 64-bit form and in either byte order. The
 * header fields go through a small writer that appends integers of a given width, and the segment
 * data is appended raw at the end. The program headers are written before the data exists, so the
 * data offsets are computed ahead from the sizes.
 */
#include "tests/support/files/ElfBytes.h"

#include <cstddef>

namespace velora::test {
namespace {

class Writer {
 public:
  Writer(std::vector<std::uint8_t>& out, bool bigEndian) : m_out(out), m_bigEndian(bigEndian) {}
  void Put(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      // The value 0x1234 at width 2 uses shifts 8 and 0 in big-endian order, giving 12 34, and
      // shifts 0 and 8 in little-endian order, giving 34 12.
      const int shift = 8 * (m_bigEndian ? width - 1 - i : i);
      m_out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }

 private:
  std::vector<std::uint8_t>& m_out;
  bool m_bigEndian;
};

}  // namespace

std::vector<std::uint8_t> MakeElf(const std::vector<ElfSegment>& segments, ElfLayout layout) {
  const int word = layout.is64 ? 8 : 4;
  const std::size_t headerSize = layout.is64 ? 64 : 52;
  const std::size_t phentSize = layout.is64 ? 56 : 32;
  std::vector<std::uint8_t> out = {0x7F,
                                   'E',
                                   'L',
                                   'F',
                                   static_cast<std::uint8_t>(layout.is64 ? 2 : 1),
                                   static_cast<std::uint8_t>(layout.bigEndian ? 2 : 1),
                                   1};
  // Pads the identification bytes to their fixed 16, where the remaining header fields start.
  out.resize(16, 0);
  Writer w(out, layout.bigEndian);
  w.Put(2, 2);  // ET_EXEC
  w.Put(layout.machine, 2);
  w.Put(1, 4);                                                 // EV_CURRENT
  w.Put(segments.empty() ? 0 : segments.front().vaddr, word);  // entry
  w.Put(segments.empty() ? 0 : headerSize, word);              // program headers
  w.Put(0, word);                                              // no section headers
  w.Put(0, 4);                                                 // flags
  w.Put(headerSize, 2);
  w.Put(phentSize, 2);
  w.Put(segments.size(), 2);
  w.Put(layout.is64 ? 64 : 40, 2);  // section header size, although there are none
  w.Put(0, 2);
  w.Put(0, 2);

  // With two segments in a 32-bit file the data starts at 52 + 2 * 32 = 116.
  std::uint64_t dataOffset = headerSize + phentSize * segments.size();
  for (const ElfSegment& s : segments) {
    // An explicit offset or file size changes only what the header claims, not where the data goes
    // or how much is written.
    const std::uint64_t offset = s.offset.value_or(dataOffset);
    const std::uint64_t fileSize = s.fileSize.value_or(s.data.size());
    const std::uint64_t memorySize = s.data.size() + s.extraMemory;
    w.Put(s.type, 4);
    // The flags come second in a 64-bit program header but next to last in a 32-bit one, hence the
    // two places.
    if (layout.is64) w.Put(5, 4);  // flags: read, execute
    w.Put(offset, word);
    w.Put(s.vaddr, word);
    w.Put(s.paddr, word);
    w.Put(fileSize, word);
    w.Put(memorySize, word);
    if (!layout.is64) w.Put(5, 4);
    w.Put(4, word);  // alignment
    // Advances by the bytes really present, so one segment's false claims do not shift the offsets
    // of those after it.
    dataOffset += s.data.size();
  }
  for (const ElfSegment& s : segments) out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

}  // namespace velora::test
