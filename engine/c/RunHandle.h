// velora_run: what a handle of the C interface holds. It owns one upgrade context (the same one
// upgrade_OpenDevice makes) and stands between the context's events and the C callback, so
// that a close can promise that the callback is over, and a wait can see the run's very end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/RunOutcome.h"
#include "engine/Upgrade.h"
#include "velora/velora.h"

struct velora_run {
  velora_run(velora::CUpgrade* upgrade, velora_event_callback callback, void* user,
             std::string devicePath)
      : m_upgrade(upgrade),
        m_callback(callback),
        m_user(user),
        m_devicePath(std::move(devicePath)) {}

  // The context's callback: records the outcome at the final event and passes every event on,
  // unless the handle was closed.
  static void VELORA_CALLBACK Receive(void* user, UpgradeMsgType type, std::int32_t value);
  // Entry of the run's thread: the context's run, then the end of the run for waiters (or, for
  // a handle closed meanwhile, its destruction).
  static std::uint32_t RunEntry(void* param);

  // True on the thread that is inside this handle's callback; called under m_lock.
  bool InCallback() const;

  velora::CUpgrade* m_upgrade;  // set once by velora_open
  const velora_event_callback m_callback;
  void* const m_user;
  const std::string m_devicePath;  // as the caller gave it, for the reasons

  std::mutex m_lock;
  std::condition_variable m_changed;  // a delivery or a run ended
  // Under m_lock:
  bool m_running = false;  // from velora_start until the run's thread is done with the context
  bool m_started = false;  // some run was started
  bool m_closed = false;   // velora_close was called: the run's thread frees the handle
  bool m_closing = false;  // velora_close waits for a callback: the close frees the handle
  bool m_delivering = false;
  std::thread::id m_deliveringThread;
  bool m_hasOutcome = false;
  velora::RunOutcome m_outcome;
  std::chrono::steady_clock::time_point m_startTime;
  std::uint64_t m_milliseconds = 0;
  std::string m_checkReason;  // of the last velora_check
};

namespace velora::c_api {

// Frees the handle and its context; no run may hold them.
void DestroyRun(velora_run* run);

}  // namespace velora::c_api
