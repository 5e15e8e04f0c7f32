// velora_check, velora_check_reason: the package's structural check, as upgrade_CheckFile
// makes it, and why it failed.
#include <string>

#include "engine/RunOutcomeText.h"
#include "engine/c/Guarded.h"
#include "engine/c/RunHandle.h"
#include "engine/c/TextCopy.h"
#include "engine/package/PackageWalk.h"
#include "velora/velora.h"

VELORA_C_API int32_t VELORA_CDECL velora_check(velora_run* run) {
  if (run == nullptr) return VELORA_ERR_ARGUMENT;
  return velora::c_api::Guarded([&]() -> std::int32_t {
    {
      std::lock_guard guard(run->m_lock);
      if (run->m_running) return VELORA_ERR_BUSY;
    }
    std::string reason;
    const bool valid = run->m_upgrade->CheckFile() == 0;
    if (!valid) {
      // The verdict's walk again, now for its details; a file changed in between is said so.
      reason = velora::WalkFailureText(velora::WalkPackageFile(run->m_upgrade->FilePath()));
      if (reason.empty()) reason = "the package changed while it was checked";
    }
    std::lock_guard guard(run->m_lock);
    run->m_checkReason = std::move(reason);
    return valid ? VELORA_OK : VELORA_ERR_INVALID_PACKAGE;
  });
}

VELORA_C_API int32_t VELORA_CDECL velora_check_reason(velora_run* run, char* text, size_t size,
                                                      size_t* needed) {
  if (run == nullptr) return VELORA_ERR_ARGUMENT;
  return velora::c_api::Guarded([&]() -> std::int32_t {
    std::lock_guard guard(run->m_lock);
    return velora::c_api::CopyText(run->m_checkReason, text, size, needed);
  });
}
