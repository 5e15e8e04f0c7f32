// A running 64-bit FNV-1a digest of the package bytes a run consumes. The run's pre-walk and
// its section loop each feed it the same bytes in the same order (section headers and the
// data of written sections); a difference at the end means the file changed under the run.
// It guards against a file rewritten by accident, not against a deliberate collision.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velora {

class PackageDigest {
 public:
  void Add(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      m_value ^= bytes[i];
      m_value *= FNV_PRIME;
    }
  }
  std::uint64_t Value() const { return m_value; }
  void Reset() { m_value = FNV_OFFSET; }

 private:
  static constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ull;
  static constexpr std::uint64_t FNV_PRIME = 1099511628211ull;
  std::uint64_t m_value = FNV_OFFSET;
};

}  // namespace velora
