// velora_open, velora_close, velora_start, velora_percent, velora_wait: a handle's life and
// its runs.
#include <chrono>
#include <string>

#include "engine/Upgrade.h"
#include "engine/c/Guarded.h"
#include "engine/c/PathArgument.h"
#include "engine/c/RunHandle.h"
#include "engine/host/RunThread.h"
#include "velora/velora.h"

using velora::c_api::Guarded;

VELORA_C_API int32_t VELORA_CDECL velora_open(const char* device_path, const char* package_path,
                                              velora_event_callback callback, void* user,
                                              velora_run** run) {
  return Guarded([&]() -> std::int32_t {
    if (run == nullptr) return VELORA_ERR_ARGUMENT;
    std::wstring device;
    std::wstring package;
    if (velora::c_api::WidePathOf(device_path, device) != VELORA_OK ||
        velora::c_api::WidePathOf(package_path, package) != VELORA_OK) {
      return VELORA_ERR_PATH;
    }
    auto* handle = new velora_run(nullptr, callback, user, device_path ? device_path : "");
    // The paths fit, so only a lack of memory leaves the context unmade.
    velora::CUpgrade* upgrade = velora::CUpgrade::Create(device_path ? device.c_str() : nullptr,
                                                         package_path ? package.c_str() : nullptr,
                                                         &velora_run::Receive, handle);
    if (upgrade == nullptr) {
      delete handle;
      return VELORA_ERR_NO_MEMORY;
    }
    handle->m_upgrade = upgrade;
    *run = handle;
    return VELORA_OK;
  });
}

VELORA_C_API void VELORA_CDECL velora_close(velora_run* run) {
  if (run == nullptr) return;
  {
    std::unique_lock guard(run->m_lock);
    run->m_closed = true;
    // A callback running on another thread ends before the caller may free what it uses. The
    // run's thread leaves the handle alone meanwhile, even when the run ends.
    run->m_closing = true;
    run->m_changed.wait(guard, [run] { return !run->m_delivering || run->InCallback(); });
    run->m_closing = false;
    if (run->m_running) return;  // the run's thread frees the handle at its end
  }
  velora::c_api::DestroyRun(run);
}

VELORA_C_API int32_t VELORA_CDECL velora_start(velora_run* run) {
  if (run == nullptr) return VELORA_ERR_ARGUMENT;
  {
    std::lock_guard guard(run->m_lock);
    if (run->m_running) return VELORA_ERR_BUSY;
    run->m_running = true;
    run->m_started = true;
    run->m_startTime = std::chrono::steady_clock::now();
  }
  // The context is claimed for the run as upgrade_Start claims it, so that a close of the
  // context only marks it; here the handle holds the close back until the run's end anyway.
  const bool claimed = run->m_upgrade->TryClaimRun();
  if (claimed && velora::host::StartRunThread(&velora_run::RunEntry, run)) return VELORA_OK;
  if (claimed) run->m_upgrade->ReleaseRunClaim();
  std::lock_guard guard(run->m_lock);
  run->m_running = false;
  return VELORA_ERR_THREAD;
}

VELORA_C_API int32_t VELORA_CDECL velora_percent(velora_run* run, int32_t* percent) {
  if (run == nullptr || percent == nullptr) return VELORA_ERR_ARGUMENT;
  *percent = run->m_upgrade->Percent();
  return VELORA_OK;
}

VELORA_C_API int32_t VELORA_CDECL velora_wait(velora_run* run, int32_t timeout_ms) {
  if (run == nullptr) return VELORA_ERR_ARGUMENT;
  std::unique_lock guard(run->m_lock);
  if (!run->m_started) return VELORA_ERR_NO_RUN;
  if (run->InCallback()) return VELORA_ERR_BUSY;
  const auto ended = [run] { return !run->m_running; };
  if (timeout_ms < 0) {
    run->m_changed.wait(guard, ended);
    return VELORA_OK;
  }
  return run->m_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), ended)
             ? VELORA_OK
             : VELORA_ERR_TIMEOUT;
}
