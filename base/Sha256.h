// SHA-256 (FIPS 180-4), fed in pieces of any size: production records carry the digest of
// the package that went onto each device, so it must match what `sha256sum` prints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velora::base {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  void Update(const void* data, std::size_t size);
  // The digest of everything fed so far. The object is spent afterwards: feed no more.
  Digest Finish();

  // Lower-case hex, 64 digits, as `sha256sum` shows it.
  static std::string ToHex(const Digest& digest);

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> m_state;
  std::array<std::uint8_t, 64> m_block{};
  std::size_t m_used = 0;
  std::uint64_t m_totalBytes = 0;
};

}  // namespace velora::base
