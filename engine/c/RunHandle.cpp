#include "engine/c/RunHandle.h"

#include "engine/RunDetail.h"
#include "engine/package/Package.h"

namespace velora::c_api {

void DestroyRun(velora_run* run) {
  CUpgrade::Close(run->m_upgrade);
  delete run;
}

}  // namespace velora::c_api

bool velora_run::InCallback() const {
  return m_delivering && m_deliveringThread == std::this_thread::get_id();
}

void VELORA_CALLBACK velora_run::Receive(void* user, UpgradeMsgType type, std::int32_t value) {
  auto* run = static_cast<velora_run*>(user);
  std::unique_lock guard(run->m_lock);
  if (type != UPGRADE_MSG_PROGRESS) {
    // Complete now, before the final event: it is what the caller reads inside that callback.
    run->m_outcome = velora::RunOutcomeOf(run->m_upgrade);
    run->m_milliseconds =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - run->m_startTime)
                                       .count());
    run->m_hasOutcome = true;
  }
  if (run->m_closed || run->m_callback == nullptr) return;
  run->m_delivering = true;
  run->m_deliveringThread = std::this_thread::get_id();
  guard.unlock();
  // Without the lock: the callback may call back into the handle, velora_close included.
  run->m_callback(run->m_user, type, value);
  guard.lock();
  run->m_delivering = false;
  run->m_changed.notify_all();
}

std::uint32_t velora_run::RunEntry(void* param) {
  auto* run = static_cast<velora_run*>(param);
  // The run reads its package once, at its start, and sends the bytes it checked.
  run->m_upgrade->BindPackage(velora::Package::ReadPath(run->m_upgrade->FilePath()));
  const std::int32_t result = run->m_upgrade->Run();
  std::unique_lock guard(run->m_lock);
  run->m_running = false;
  if (run->m_closed && !run->m_closing) {
    guard.unlock();
    velora::c_api::DestroyRun(run);
  } else {
    // Notified under the lock: a waiter may close and free the handle as soon as it has it.
    run->m_changed.notify_all();
  }
  return static_cast<std::uint32_t>(result);
}
