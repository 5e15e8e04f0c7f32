// The nine exported functions. The context pointer is checked, so that a null context is an
// error instead of a crash.
#include "engine/IdentityQueries.h"
#include "engine/Upgrade.h"
#include "engine/UpgradeThread.h"
#include "engine/host/RunThread.h"
#include "velora/upgrade.h"

namespace {

using velora::CUpgrade;

// The cast checks nothing: `ctx` must be null or a pointer that came from upgrade_OpenDevice. Null
// stays null, so callers may test it before or after the cast.
CUpgrade* AsUpgrade(void* ctx) {
  return static_cast<CUpgrade*>(ctx);
}

}  // namespace

VELORA_API void* upgrade_OpenDevice(const wchar_t* devicePath, const wchar_t* filePath,
                                    UpgradeCallback callback, void* user) {
  return CUpgrade::Create(devicePath, filePath, callback, user);
}

VELORA_API void upgrade_CloseDevice(void* ctx) {
  CUpgrade::Close(AsUpgrade(ctx));
}

// A null context gives false, the same answer as a file that fails the check.
VELORA_API bool upgrade_CheckFile(void* ctx) {
  return ctx != nullptr && AsUpgrade(ctx)->CheckFile() == 0;
}

VELORA_API std::int32_t upgrade_GetPercent(void* ctx) {
  return ctx != nullptr ? AsUpgrade(ctx)->Percent() : -1;
}

// A return of 0 says that the run's thread was started, not that the upgrade succeeded. The claim
// is taken before the thread starts, so a call that finds the run already claimed returns -1 and
// starts no second thread.
VELORA_API std::int32_t upgrade_Start(void* ctx) {
  CUpgrade* upgrade = AsUpgrade(ctx);
  if (upgrade == nullptr || !upgrade->TryClaimRun()) return -1;
  if (!velora::host::StartRunThread(velora::UpgradeThreadProc, upgrade)) {
    // Without this the context would stay claimed by a run that never began, and a later start
    // would be refused.
    upgrade->ReleaseRunClaim();
    return -1;
  }
  return 0;
}

VELORA_API std::int32_t upgrade_Stop(void*) {
  return 0;
}

VELORA_API std::int32_t upgrade_GetDevType(void* ctx, DeviceProductType* type) {
  if (ctx == nullptr) return -1;
  // Only the context's path is used: the query opens the device in a session of its own and closes
  // it before returning.
  return velora::QueryProductType(AsUpgrade(ctx)->DevicePath(), type);
}

VELORA_API std::int32_t upgrade_GetDevInfo(void* ctx, char* text32, char* text8) {
  if (ctx == nullptr) return -1;
  return velora::QueryDeviceInfo(AsUpgrade(ctx)->DevicePath(), text32, text8);
}

VELORA_API std::int32_t upgrade_GetAppInfo(void* ctx, char* text32, DeviceODMType* odmType) {
  if (ctx == nullptr) return -1;
  return velora::QueryAppInfo(AsUpgrade(ctx)->DevicePath(), text32, odmType);
}
