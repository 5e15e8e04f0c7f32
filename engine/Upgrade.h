// CUpgrade: the upgrade context behind the exported interface. It binds one device path, one
// package path, one event callback and its user pointer, and keeps the last progress value.
// It performs no I/O of its own; a check, a query or a run opens what it needs and releases
// it before it ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/PathLimit.h"
#include "engine/RunOutcome.h"
#include "velora/upgrade.h"

namespace velora {

class Package;

class CUpgrade {
 public:
  // Null when a path does not fit (UPGRADE_PATH_CAPACITY characters or more) or no memory is
  // left. A null path leaves its field empty.
  static CUpgrade* Create(const wchar_t* devicePath, const wchar_t* filePath,
                          UpgradeCallback callback, void* user);
  // A context bound to a package read already: its check and its runs use `package` and never
  // open a file; the file path stays empty.
  static CUpgrade* Create(const wchar_t* devicePath, std::shared_ptr<const Package> package,
                          UpgradeCallback callback, void* user);
  ~CUpgrade() = default;

  // upgrade_CloseDevice. An idle context is destroyed at once. While a run holds it (from
  // upgrade_Start, or from the thread entry, to the run's last step) it is only marked: no
  // event begins after this returns, and the run destroys the context when it ends. Safe
  // from any thread and from inside a callback. Null is ignored.
  static void Close(CUpgrade* upgrade);

  CUpgrade(const CUpgrade&) = delete;
  CUpgrade& operator=(const CUpgrade&) = delete;

  // 0 when the package (the bound one, else the one at the file path) is structurally valid,
  // else -1.
  std::int32_t CheckFile() const;

  // One complete upgrade on the calling thread; ends with exactly one final event, sent
  // after device and file were released. The context is not touched after that event's
  // callback returns. -1 when the run ended before the section loop, else 0.
  std::int32_t Run();

  // Sends an event to the callback, if there is one and the context has not been closed.
  void Notify(UpgradeMsgType type, std::int32_t value) const;

  // Marks the context as running; false when a run started through it has not yet ended.
  bool TryClaimRun();
  void ReleaseRunClaim();

  const wchar_t* FilePath() const { return m_filePath; }
  const wchar_t* DevicePath() const { return m_devicePath; }
  // The package the context is bound to; null for a context made with a file path.
  const std::shared_ptr<const Package>& PackageObject() const { return m_package; }
  // Binds the context to `package` for its next runs and checks. Only while no run holds the
  // context, or by the thread of the run that holds it before the run begins.
  void BindPackage(std::shared_ptr<const Package> package) { m_package = std::move(package); }
  std::int32_t Percent() const { return m_percent.load(); }
  // What the last run did and why it ended; written before its final event.
  const RunOutcome& Outcome() const { return m_outcome; }
  void SetPercent(std::int32_t percent) { m_percent.store(percent); }
  RunPhase Phase() const {
    std::lock_guard guard(m_phaseLock);
    return m_phase;
  }
  void SetPhase(RunPhase phase) {
    std::lock_guard guard(m_phaseLock);
    m_phase = phase;
  }

 private:
  CUpgrade(const wchar_t* devicePath, const wchar_t* filePath, UpgradeCallback callback,
           void* user);

  wchar_t m_filePath[UPGRADE_PATH_CAPACITY] = {};
  wchar_t m_devicePath[UPGRADE_PATH_CAPACITY] = {};
  std::shared_ptr<const Package> m_package;
  // Written by the run, read by any thread without a lock.
  std::atomic<std::int32_t> m_percent{0};
  RunOutcome m_outcome;  // written by the run before its final event, read after it
  // Written by the run at each step, read by any thread (a view, from the progress event).
  mutable std::mutex m_phaseLock;
  RunPhase m_phase;
  UpgradeCallback m_callback = nullptr;
  void* m_userData = nullptr;

  // Who may destroy the context: the caller's close when no run holds it, else the run when
  // it ends. Checked under the lock, so exactly one of them does.
  mutable std::mutex m_stateLock;
  bool m_running = false;
  bool m_closed = false;
};

}  // namespace velora
