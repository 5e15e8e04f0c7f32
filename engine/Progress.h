// Progress of a run in percent. Each section weighs its share of the package's bytes; within
// a section the erase counts for 30 % and the write for 70 %. Completed shares are truncated,
// so a run of several sections may end below 100.
#pragma once

#include <cstdint>

namespace velora {

inline constexpr double ERASE_PHASE_WEIGHT = 0.3;
inline constexpr double WRITE_PHASE_WEIGHT = 0.7;

// Share of a section in the package: length / total (0 for an empty package).
inline double SectionWeight(std::uint32_t length, std::uint64_t total) {
  return total == 0 ? 0.0 : static_cast<double>(length) / static_cast<double>(total);
}

// Whole percent of `part` in `whole` (truncated, 0 when `whole` is 0). 64-bit so that
// part * 100 cannot wrap for large sections.
inline std::uint32_t WholePercent(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0 : static_cast<std::uint32_t>(part * 100 / whole);
}

// After an erased chunk: never 0, so the first sign of life is visible.
inline std::int32_t ErasePercent(std::int32_t basePercent, std::uint32_t erased,
                                 std::uint32_t length, double weight) {
  const std::uint32_t e = WholePercent(erased, length);
  const auto p = static_cast<std::int32_t>(basePercent +
                                           (static_cast<double>(e) * ERASE_PHASE_WEIGHT) * weight);
  return p == 0 ? 1 : p;
}

// The write-phase formula for a section of which `w` percent is written; its erase phase
// counts as complete.
inline std::int32_t PercentWithWrittenShare(std::int32_t basePercent, std::uint32_t w,
                                            double weight) {
  return static_cast<std::int32_t>(basePercent +
                                   (static_cast<double>(w) * WRITE_PHASE_WEIGHT) * weight +
                                   (weight * 100.0) * ERASE_PHASE_WEIGHT);
}

// After a written block.
inline std::int32_t WritePercent(std::int32_t basePercent, std::uint32_t written,
                                 std::uint32_t length, double weight) {
  return PercentWithWrittenShare(basePercent, WholePercent(written, length), weight);
}

// A section that is not written counts as complete.
inline std::int32_t SkippedPercent(std::int32_t basePercent, double weight) {
  return PercentWithWrittenShare(basePercent, 100, weight);
}

}  // namespace velora
