// velora_outcome_of, velora_message, velora_reason: what the last run through a handle did.
#include <algorithm>
#include <string>

#include "engine/ResultTexts.h"
#include "engine/RunOutcomeText.h"
#include "engine/c/Guarded.h"
#include "engine/c/RunHandle.h"
#include "engine/c/TextCopy.h"
#include "velora/velora.h"

namespace {

using velora::RunOutcome;

// The C numbers are the engine's own, so that a value passes through unchanged.
static_assert(VELORA_EVENT_OK == UPGRADE_MSG_OK &&
              VELORA_EVENT_WRITE_ERROR == UPGRADE_MSG_WRITE_ERROR);
// ToC passes the stage as a plain cast, so a renumbering on one side alone would reach C callers
// under a wrong name; here it stops the build instead.
static_assert(VELORA_STAGE_PACKAGE_CHANGED == static_cast<int>(velora::RunStage::PackageChanged));
static_assert(VELORA_FAULT_OTHER == static_cast<int>(velora::TransportFault::Other));

// Flattens the record for C, which has no optional: a flag beside the value tells a section 0
// (has_section 1, section 0) from no section (0 and 0).
velora_outcome ToC(const RunOutcome& run, std::uint64_t milliseconds) {
  velora_outcome c{};
  c.event = run.finalEvent;
  c.stage = static_cast<std::int32_t>(run.stage);
  c.fault = static_cast<std::int32_t>(run.Fault());
  c.has_section = run.section ? 1 : 0;
  c.section = run.section.value_or(0);
  c.address = run.address;
  c.package_product = run.packageProduct;
  c.has_device_product = run.product ? 1 : 0;
  c.device_product = run.product ? run.product->productId : 0;
  // The digest bytes are copied whether or not they are complete, so a reader has to test this
  // flag before relying on sha256.
  c.sha256_complete = run.packageSha256Complete ? 1 : 0;
  std::copy(run.packageSha256.begin(), run.packageSha256.end(), c.sha256);
  c.bytes_written = run.bytesWritten;
  c.milliseconds = milliseconds;
  return c;
}

// Copies the record of the last run that ended, under the handle's lock.
bool LastOutcome(velora_run* run, RunOutcome& outcome, std::uint64_t& milliseconds) {
  // One lock spans the flag, the record and the time, so that all three belong to the same run. On
  // false the two outputs stay as they were.
  std::lock_guard guard(run->m_lock);
  if (!run->m_hasOutcome) return false;
  outcome = run->m_outcome;
  milliseconds = run->m_milliseconds;
  return true;
}

// Runs `use` with the handle's last run record, guarded; VELORA_ERR_NO_RUN when it has none.
template <typename Use>
std::int32_t WithLastOutcome(velora_run* run, Use use) {
  if (run == nullptr) return VELORA_ERR_ARGUMENT;
  return velora::c_api::Guarded([&]() -> std::int32_t {
    // `use` works on this local copy after LastOutcome has let go of the lock, so building a text
    // does not hold up a thread that needs the handle.
    RunOutcome last;
    std::uint64_t milliseconds = 0;
    if (!LastOutcome(run, last, milliseconds)) return VELORA_ERR_NO_RUN;
    return use(last, milliseconds);
  });
}

}  // namespace

// *outcome is written only on success; after VELORA_ERR_NO_RUN it still holds what the caller had
// in it.
VELORA_C_API int32_t VELORA_CDECL velora_outcome_of(velora_run* run, velora_outcome* outcome) {
  if (outcome == nullptr) return VELORA_ERR_ARGUMENT;
  return WithLastOutcome(run, [&](const RunOutcome& last, std::uint64_t milliseconds) {
    *outcome = ToC(last, milliseconds);
    return VELORA_OK;
  });
}

// The argument and no-run errors return before CopyText, leaving `text` and `needed` untouched.
// Each call reads the record afresh, so a size asked for in one call can be too small in the next
// if another run ended between them.
VELORA_C_API int32_t VELORA_CDECL velora_message(velora_run* run, char* text, size_t size,
                                                 size_t* needed) {
  return WithLastOutcome(run, [&](const RunOutcome& last, std::uint64_t) {
    // An event without a text gives null, from which no string_view may be made; it becomes the
    // empty text, with `needed` 1.
    const char* message = velora::UpgradeResultText(last.finalEvent);
    return velora::c_api::CopyText(message != nullptr ? message : "", text, size, needed);
  });
}

VELORA_C_API int32_t VELORA_CDECL velora_reason(velora_run* run, char* text, size_t size,
                                                size_t* needed) {
  return WithLastOutcome(run, [&](const RunOutcome& last, std::uint64_t) {
    // The string RunReason returns lives until the end of this full expression, which is long
    // enough for the view CopyText reads.
    return velora::c_api::CopyText(velora::RunReason(last, run->m_devicePath), text, size, needed);
  });
}
