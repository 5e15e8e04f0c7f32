// SHA-256's compression function on the x86 SHA extensions (SHA256RNDS2, SHA256MSG1,
// SHA256MSG2), many times faster than the portable one. Only this function is compiled for
// those instructions (a target attribute), so the rest of the build keeps its flags and runs
// on any x86 CPU; `Sha256CompressWithShaExtensions` offers it only where the CPU has them.
// On other targets, and with compilers without the attribute, it offers nothing.
#include "base/Sha256Compress.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VELORA_SHA256_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#if defined(VELORA_SHA256_X86) && defined(__i386__)
// 32-bit x86 code may be entered with the stack only 4-byte aligned (Windows guarantees no
// more, and a program built by another compiler may call the exported functions), while the
// 128-bit values the compress spills need 16: it aligns its own frame.
#define VELORA_SHA256_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define VELORA_SHA256_ALIGN_STACK
#endif

namespace velora::base {

#ifdef VELORA_SHA256_X86
namespace {

// The instructions keep the eight words in two registers, in their own order:
// "ABEF" holds A, B, E, F from the highest 32-bit lane down, "CDGH" holds C, D, G, H.
// SHA256RNDS2 runs two rounds: it takes CDGH, ABEF and (in the low two lanes of its third
// operand) W[t] + K[t] for both rounds, and returns the new ABEF; the new CDGH is the old
// ABEF, since two rounds move A, B, E, F into C, D, G, H.
__attribute__((target("sha,sse4.1,ssse3"))) VELORA_SHA256_ALIGN_STACK void
CompressWithShaExtensions(Sha256::State& state, const std::uint8_t* blocks, std::size_t count) {
  // Message words are big-endian: reverse the bytes of each 32-bit lane.
  const __m128i byteSwap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  __m128i abef = _mm_set_epi32(static_cast<int>(state[0]), static_cast<int>(state[1]),
                               static_cast<int>(state[4]), static_cast<int>(state[5]));
  __m128i cdgh = _mm_set_epi32(static_cast<int>(state[2]), static_cast<int>(state[3]),
                               static_cast<int>(state[6]), static_cast<int>(state[7]));

  for (; count > 0; --count, blocks += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    // w[g % 4] holds W[4g .. 4g+3], W[4g] in the lowest lane, for the group of four rounds g.
    __m128i w[4];
    for (int g = 0; g < 4; ++g) {
      const auto* words = reinterpret_cast<const __m128i*>(blocks + 16 * g);
      w[g] = _mm_shuffle_epi8(_mm_loadu_si128(words), byteSwap);
    }
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g >= 4) {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time: MSG1 adds
        // s0(W[t-15..t-12]) to W[t-16..t-13]; W[t-7..t-4] straddles two groups; MSG2 adds
        // s1 of W[t-2], W[t-1] and then of the two words it has just made.
        const __m128i& older = w[(g - 3) % 4];
        const __m128i& previous = w[(g - 2) % 4];
        const __m128i& last = w[(g - 1) % 4];
        __m128i next = _mm_sha256msg1_epu32(w[g % 4], older);
        next = _mm_add_epi32(next, _mm_alignr_epi8(last, previous, 4));
        w[g % 4] = _mm_sha256msg2_epu32(next, last);
      }
      const __m128i k =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(SHA256_ROUND_CONSTANTS + 4 * g));
      const __m128i wk = _mm_add_epi32(w[g % 4], k);
      const __m128i abefAfterTwo = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, abefAfterTwo, _mm_shuffle_epi32(wk, 0x0E));
      cdgh = abefAfterTwo;
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  std::uint32_t lanes[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), abef);
  state[0] = lanes[3], state[1] = lanes[2], state[4] = lanes[1], state[5] = lanes[0];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), cdgh);
  state[2] = lanes[3], state[3] = lanes[2], state[6] = lanes[1], state[7] = lanes[0];
}

bool CpuHasShaExtensions() {
  constexpr unsigned SSSE3 = 1u << 9, SSE41 = 1u << 19;  // leaf 1, ECX
  constexpr unsigned SHA = 1u << 29;                     // leaf 7 subleaf 0, EBX
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & SSSE3) == 0 || (ecx & SSE41) == 0) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & SHA) != 0;
}

}  // namespace

Sha256::CompressFunction Sha256CompressWithShaExtensions() {
  return CpuHasShaExtensions() ? &CompressWithShaExtensions : nullptr;
}

#else

Sha256::CompressFunction Sha256CompressWithShaExtensions() {
  return nullptr;
}

#endif

}  // namespace velora::base
