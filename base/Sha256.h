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
  // The eight working words A..H between blocks.
  using State = std::array<std::uint32_t, 8>;
  // Folds `count` consecutive 64-byte blocks into the state.
  using CompressFunction = void (*)(State& state, const std::uint8_t* blocks, std::size_t count);

  // Compresses with the fastest implementation this CPU runs, chosen once per process.
  Sha256();
  // Compresses with the given one (base/Sha256Compress.h): tests drive each implementation
  // through the same buffering.
  explicit Sha256(CompressFunction compress);

  void Update(const void* data, std::size_t size);
  // The digest of everything fed so far. The object is spent afterwards: feed no more.
  Digest Finish();

  // Lower-case hex, 64 digits, as `sha256sum` shows it.
  static std::string ToHex(const Digest& digest);

 private:
  CompressFunction m_compress;
  State m_state;
  std::array<std::uint8_t, 64> m_block{};
  std::size_t m_used = 0;
  std::uint64_t m_totalBytes = 0;
};

}  // namespace velora::base
