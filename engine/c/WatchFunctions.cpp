// velora_watch_*: the device list kept open, with word of arrivals and removals.
#include <chrono>

#include "device/discovery/OpenDiscovery.h"
#include "engine/c/DeviceList.h"
#include "engine/c/Guarded.h"

using velora::discovery::WaitResult;

VELORA_C_API int32_t VELORA_CDECL velora_watch_open(velora_watch** watch) {
  if (watch == nullptr) return VELORA_ERR_ARGUMENT;
  return velora::c_api::Guarded([&]() -> std::int32_t {
    // The unique_ptr frees the watch when no discovery could be opened or something throws; the
    // caller's pointer is set only once the watch is complete.
    auto made = std::make_unique<velora_watch>();
    made->m_discovery = velora::discovery::OpenDiscovery();
    if (!made->m_discovery) return VELORA_ERR_DISCOVERY;
    *watch = made.release();
    return VELORA_OK;
  });
}

VELORA_C_API int32_t VELORA_CDECL velora_watch_list(velora_watch* watch,
                                                    velora_device_list** list) {
  if (watch == nullptr || list == nullptr) return VELORA_ERR_ARGUMENT;
  return velora::c_api::Guarded(
      [&]() -> std::int32_t { return velora::c_api::ListInto(*watch->m_discovery, list); });
}

// A time-out of 500 makes one wait of 500 ms and may end in VELORA_ERR_TIMEOUT; -1 makes waits of
// an hour each and never returns that code.
VELORA_C_API int32_t VELORA_CDECL velora_watch_wait(velora_watch* watch, int32_t timeout_ms) {
  if (watch == nullptr) return VELORA_ERR_ARGUMENT;
  // No limit is one long wait after another: a back-end adds the time-out to the clock.
  const bool forever = timeout_ms < 0;
  const std::chrono::milliseconds timeout =
      forever ? std::chrono::hours(1) : std::chrono::milliseconds(timeout_ms);
  WaitResult result = watch->m_discovery->WaitForChange(timeout);
  // Only TimedOut repeats the wait, so a change, a wake or a failure ends an endless wait too.
  while (forever && result == WaitResult::TimedOut) {
    result = watch->m_discovery->WaitForChange(timeout);
  }
  switch (result) {
    case WaitResult::Changed: return VELORA_OK;
    case WaitResult::TimedOut: return VELORA_ERR_TIMEOUT;
    case WaitResult::Woken: return VELORA_WOKEN;
    // Failed leaves the switch for the return below. Without a default, a compiler can warn when
    // WaitResult gains a value not handled here.
    case WaitResult::Failed: break;
  }
  return VELORA_ERR_UNSUPPORTED;
}

VELORA_C_API int32_t VELORA_CDECL velora_watch_wake(velora_watch* watch) {
  if (watch == nullptr) return VELORA_ERR_ARGUMENT;
  watch->m_discovery->Wake();
  return VELORA_OK;
}

// Null is accepted, as delete ignores it. The watch is gone afterwards, so a wait on another
// thread must have returned before this call.
VELORA_C_API void VELORA_CDECL velora_watch_close(velora_watch* watch) {
  delete watch;
}
