/*
 * Computes a digest incrementally. Update passes whole blocks to the compress function picked at
 * construction and keeps the remainder in m_block; Finish sends the padding through the same path
 * and then reads the state out. Between calls m_used stays below 64, and m_totalBytes counts
 * everything fed, which the padding needs.
 */
#include "base/Sha256.h"

#include <algorithm>
#include <cstring>

#include "base/Sha256Compress.h"

namespace velora::base {
namespace {

constexpr std::size_t BLOCK_SIZE = 64;

// `n` must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

Sha256::CompressFunction FastestCompress() {
  // The static's initializer runs once, even when several threads build their first hasher
  // together.
  static const Sha256::CompressFunction chosen = [] {
    const Sha256::CompressFunction accelerated = Sha256CompressWithShaExtensions();
    return accelerated != nullptr ? accelerated : &Sha256CompressPortable;
  }();
  return chosen;
}

}  // namespace

void Sha256CompressPortable(Sha256::State& state, const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += BLOCK_SIZE) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = (std::uint32_t{blocks[4 * i]} << 24) | (std::uint32_t{blocks[4 * i + 1]} << 16) |
             (std::uint32_t{blocks[4 * i + 2]} << 8) | std::uint32_t{blocks[4 * i + 3]};
    }
    // Each later word depends on words 2, 7, 15 and 16 places back, so the schedule is filled in
    // ascending order.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                               SHA256_ROUND_CONSTANTS[i] + w[i];
      const std::uint32_t t2 =
          (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The words shift from the last to the first, so each is read before it is overwritten; `e`
      // needs the old `d`.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
  }
}

Sha256::Sha256() : Sha256(FastestCompress()) {}

Sha256::Sha256(CompressFunction compress)
    : m_compress(compress), m_state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Update(const void* data, std::size_t size) {
  if (size == 0) return;  // data may be null then
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  m_totalBytes += size;
  if (m_used > 0) {
    // Tops up the partial block first, since its bytes come before the new ones. With 60 bytes
    // held and 10 given, 4 complete the block and 6 go on below.
    const std::size_t take = std::min(size, BLOCK_SIZE - m_used);
    std::memcpy(m_block.data() + m_used, bytes, take);
    m_used += take;
    bytes += take;
    size -= take;
    if (m_used < BLOCK_SIZE) return;
    m_compress(m_state, m_block.data(), 1);
    m_used = 0;
  }
  // Whole blocks straight from the caller's buffer: no copy, and the state stays in
  // registers from one block to the next.
  const std::size_t wholeBlocks = size / BLOCK_SIZE;
  if (wholeBlocks > 0) {
    m_compress(m_state, bytes, wholeBlocks);
    bytes += wholeBlocks * BLOCK_SIZE;
    size -= wholeBlocks * BLOCK_SIZE;
  }
  if (size > 0) std::memcpy(m_block.data(), bytes, size);
  m_used = size;
}

Sha256::Digest Sha256::Finish() {
  // Taken before the padding goes through Update, which adds to m_totalBytes as well.
  const std::uint64_t bits = m_totalBytes * 8;
  // Padding: one 0x80 byte, zeros up to 56 bytes into a block, then the bit count big-endian.
  std::uint8_t padding[BLOCK_SIZE + 8] = {0x80};
  // The count needs the block's last 8 bytes. With 3 bytes held, 52 zeros end the same block (3 +
  // 1 + 52 + 8 = 64); with 56 held it no longer fits, so 63 zeros run into a second block, and
  // those 72 bytes are the most `padding` must hold.
  const std::size_t zeros = (m_used < 56 ? 56 : 56 + BLOCK_SIZE) - m_used - 1;
  std::size_t length = 1 + zeros;
  for (int i = 0; i < 8; ++i) padding[length++] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Update(padding, length);

  Digest digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<std::uint8_t>(m_state[i] >> (24 - 8 * j));
  }
  return digest;
}

std::string Sha256::ToHex(const Digest& digest) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (std::uint8_t byte : digest) {
    hex.push_back(DIGITS[byte >> 4]);
    hex.push_back(DIGITS[byte & 0x0F]);
  }
  return hex;
}

}  // namespace velora::base
