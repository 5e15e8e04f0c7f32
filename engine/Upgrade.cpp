/*
 * Manages the life of an upgrade context: creation, package check, claim by a run, event delivery
 * and destruction. The running and closed flags share one lock and together decide whether Close
 * or the run deletes the object. The free functions at the end cast an untyped pointer back to
 * CUpgrade, so it must come from one of the Create functions.
 */
#include "engine/Upgrade.h"

#include <cwchar>
#include <new>
#include <utility>

#include "engine/RunDetail.h"
#include "engine/UpgradeThread.h"
#include "engine/package/FirmwarePackage.h"
#include "engine/package/Package.h"

namespace velora {

namespace {

// Looks at no more than UPGRADE_PATH_CAPACITY characters, so an overlong path is refused without
// searching for its end. The NUL must lie within that count.
bool FitsPathField(const wchar_t* path) {
  if (path == nullptr) return true;
  for (std::size_t i = 0; i < UPGRADE_PATH_CAPACITY; ++i) {
    if (path[i] == L'\0') return true;
  }
  return false;
}

void CopyPath(const wchar_t* path, wchar_t (&field)[UPGRADE_PATH_CAPACITY]) {
  // The field is zeroed by its member initializer, so returning here leaves an empty string.
  if (path == nullptr) return;
  std::size_t i = 0;
  // Stopping one short of the capacity keeps room for the NUL. Create has already refused longer
  // paths, so nothing is cut off.
  for (; i + 1 < UPGRADE_PATH_CAPACITY && path[i] != L'\0'; ++i) field[i] = path[i];
  field[i] = L'\0';
}

}  // namespace

CUpgrade* CUpgrade::Create(const wchar_t* devicePath, const wchar_t* filePath,
                           UpgradeCallback callback, void* user) {
  if (!FitsPathField(devicePath) || !FitsPathField(filePath)) return nullptr;
  return new (std::nothrow) CUpgrade(devicePath, filePath, callback, user);
}

CUpgrade* CUpgrade::Create(const wchar_t* devicePath, std::shared_ptr<const Package> package,
                           UpgradeCallback callback, void* user) {
  if (package == nullptr) return nullptr;
  // The overload with a file path does the length check and the allocation; the package is bound
  // only once a context exists.
  CUpgrade* upgrade = Create(devicePath, nullptr, callback, user);
  if (upgrade != nullptr) upgrade->m_package = std::move(package);
  return upgrade;
}

CUpgrade::CUpgrade(const wchar_t* devicePath, const wchar_t* filePath, UpgradeCallback callback,
                   void* user)
    : m_callback(callback), m_userData(user) {
  CopyPath(devicePath, m_devicePath);
  CopyPath(filePath, m_filePath);
}

std::int32_t CUpgrade::CheckFile() const {
  // A bound package takes precedence and answers from its own verdict; otherwise the file is
  // checked anew at each call.
  if (m_package != nullptr) return m_package->Valid() ? 0 : -1;
  return IsPackageValid(m_filePath) ? 0 : -1;
}

void CUpgrade::Close(CUpgrade* upgrade) {
  if (upgrade == nullptr) return;
  {
    // The inner scope ends before the delete below because the mutex is a member of the object: it
    // must be unlocked before it is destroyed.
    std::lock_guard guard(upgrade->m_stateLock);
    upgrade->m_closed = true;
    if (upgrade->m_running) return;  // the run destroys it after its last step
  }
  delete upgrade;
}

// Test and set happen under one lock, so of two threads starting at once only one gets true.
bool CUpgrade::TryClaimRun() {
  std::lock_guard guard(m_stateLock);
  if (m_running) return false;
  m_running = true;
  return true;
}

void CUpgrade::ReleaseRunClaim() {
  std::lock_guard guard(m_stateLock);
  m_running = false;
}

void CUpgrade::Notify(UpgradeMsgType type, std::int32_t value) const {
  if (m_callback == nullptr) return;
  {
    // An event whose delivery begins after a close is not delivered. (The callback itself runs
    // without the lock: a receiver that forwards the event synchronously to a thread which
    // then closes the context must not wait for itself.)
    std::lock_guard guard(m_stateLock);
    if (m_closed) return;
  }
  m_callback(m_userData, type, value);
}

const RunOutcome& RunOutcomeOf(const void* ctx) {
  // Static, so the reference returned for a null context stays valid.
  static const RunOutcome none;
  return ctx != nullptr ? static_cast<const CUpgrade*>(ctx)->Outcome() : none;
}

RunPhase RunPhaseOf(const void* ctx) {
  return ctx != nullptr ? static_cast<const CUpgrade*>(ctx)->Phase() : RunPhase{};
}

void* OpenDeviceWithPackage(const wchar_t* devicePath, std::shared_ptr<const Package> package,
                            UpgradeCallback callback, void* user) {
  return CUpgrade::Create(devicePath, std::move(package), callback, user);
}

std::uint32_t UpgradeThreadProc(void* param) {
  auto* upgrade = static_cast<CUpgrade*>(param);
  if (upgrade == nullptr) return static_cast<std::uint32_t>(-1);
  // Run may delete the context before it returns, so nothing may use the pointer after this call.
  // A result of -1 becomes 0xFFFFFFFF.
  return static_cast<std::uint32_t>(upgrade->Run());
}

}  // namespace velora
