// velora_check, velora_check_reason: the package's structural check, as upgrade_CheckFile
// makes it, and why it failed, from one read of the package.
#include <memory>
#include <string>

#include "engine/c/Guarded.h"
#include "engine/c/RunHandle.h"
#include "engine/c/TextCopy.h"
#include "engine/package/Package.h"
#include "engine/package/PackageTexts.h"
#include "velora/velora.h"

VELORA_C_API int32_t VELORA_CDECL velora_check(velora_run* run) {
  if (run == nullptr) return VELORA_ERR_ARGUMENT;
  return velora::c_api::Guarded([&]() -> std::int32_t {
    {
      std::lock_guard guard(run->m_lock);
      if (run->m_running) return VELORA_ERR_BUSY;
    }
    // One read gives the verdict and its reason.
    const std::shared_ptr<const velora::Package> package =
        velora::Package::ReadPath(run->m_upgrade->FilePath());
    const bool valid = package->Valid();
    const std::string reason = velora::WalkFailureText(package->Report());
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
