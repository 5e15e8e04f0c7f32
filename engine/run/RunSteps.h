// What the stages of a run share: its constants, the block size of an area, and how the
// outcome notes the section at hand and a failure.
#pragma once

#include <cstdint>

#include "device/DriverFailure.h"
#include "engine/RunOutcome.h"
#include "engine/boot/BootCommands.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/SectionRules.h"
#include "velora/upgrade.h"

namespace velora::run {

inline constexpr std::uint32_t ERASE_CHUNK_SIZE = 4096;
inline constexpr int STATUS_POLL_ATTEMPTS = 3;
inline constexpr std::uint32_t STATUS_POLL_DELAY_MS = 10;

// Block bytes of a written area, as the device reports them (32-bit arithmetic).
inline std::uint32_t BlockSizeOf(const ProductReply& product, std::uint32_t areaType) {
  return (areaType == 1 ? product.blockKiB1 : product.blockKiB2) * 1024;
}

inline PackageProblem ProblemOf(RunRefusal refusal) {
  switch (refusal) {
    case RunRefusal::None: return PackageProblem::None;
    case RunRefusal::DataCutShort: return PackageProblem::DataCutShort;
    case RunRefusal::BeyondAddressWindow: return PackageProblem::BeyondAddressWindow;
    case RunRefusal::AreaTypeHighBits: return PackageProblem::AreaTypeHighBits;
  }
  return PackageProblem::Malformed;
}

inline void NoteSection(RunOutcome& outcome, std::uint32_t index, const SectionHeader& section) {
  outcome.section = index;
  outcome.address = section.address;
  outcome.areaType = section.areaType;
}

inline void ForgetSection(RunOutcome& outcome) {
  outcome.section.reset();
  outcome.address = 0;
  outcome.areaType = 0;
}

// A run that ends with `event` at `stage`; the transport's failure of this thread, if the
// operation that just failed met one.
inline void Fail(RunOutcome& outcome, UpgradeMsgType event, RunStage stage) {
  outcome.finalEvent = event;
  outcome.stage = stage;
  if (!outcome.failure) outcome.failure = TakeThreadDriverFailure();
}

}  // namespace velora::run
