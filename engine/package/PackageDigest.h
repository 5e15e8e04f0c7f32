// A running 64-bit fingerprint of the package bytes a run consumes. The run's walk and its
// pass through the file each feed it the same bytes in the same order (section headers and
// the data of written sections), in pieces of any size; a difference at the end means the
// file changed under the run. It guards against a file rewritten by accident, not against a
// deliberate collision.
//
// It takes eight bytes per step (xor, multiply by the FNV prime, xor-shift: each step is a
// bijection of the state, so two inputs that differ in one word never meet again), which
// keeps it far below the cost of reading the bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velora {

class PackageDigest {
 public:
  void Add(const std::uint8_t* bytes, std::size_t count) {
    m_length += count;
    // Complete a word begun by an earlier piece, so that the cut between pieces never matters.
    while (count > 0 && m_pendingBytes != 0) {
      Pend(*bytes++);
      --count;
    }
    for (; count >= 8; bytes += 8, count -= 8) Mix(LoadWord(bytes));
    while (count-- > 0) Pend(*bytes++);
  }

  std::uint64_t Value() const {
    std::uint64_t state = m_state;
    if (m_pendingBytes != 0) state = Step(state, m_pending);
    return Step(state, m_length);
  }

  void Reset() { *this = PackageDigest(); }

 private:
  static constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ull;
  static constexpr std::uint64_t FNV_PRIME = 1099511628211ull;

  // The eight bytes as a little-endian number, whatever the host's byte order.
  static std::uint64_t LoadWord(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, bytes, sizeof word);
    } else {
      for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
    }
    return word;
  }
  static std::uint64_t Step(std::uint64_t state, std::uint64_t word) {
    state = (state ^ word) * FNV_PRIME;
    return state ^ (state >> 29);
  }
  void Mix(std::uint64_t word) { m_state = Step(m_state, word); }
  void Pend(std::uint8_t byte) {
    m_pending |= std::uint64_t{byte} << (8 * m_pendingBytes);
    if (++m_pendingBytes == 8) {
      Mix(m_pending);
      m_pending = 0;
      m_pendingBytes = 0;
    }
  }

  std::uint64_t m_state = FNV_OFFSET;
  std::uint64_t m_pending = 0;
  unsigned m_pendingBytes = 0;
  std::uint64_t m_length = 0;
};

}  // namespace velora
