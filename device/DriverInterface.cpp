/*
 * Opens a path through the first back-end that applies: the simulator for its own paths, then an
 * installed factory, then the platform driver. A null path or exhausted memory gives null with the
 * last-error value set.
 */
#include "device/DriverInterface.h"

#include <mutex>
#include <new>
#include <string_view>

#include "device/DriverBackends.h"
#include "sim/SimSettings.h"

namespace {

std::mutex g_factoryLock;
DriverInterfaceFactory g_factory;  // guarded by g_factoryLock

// Returns a copy, so the lock is already released when the factory opens a device.
DriverInterfaceFactory CurrentFactory() {
  std::lock_guard guard(g_factoryLock);
  return g_factory;
}

}  // namespace

void SetDriverInterfaceFactory(DriverInterfaceFactory factory) {
  std::lock_guard guard(g_factoryLock);
  g_factory = std::move(factory);
}

std::unique_ptr<DriverInterface> OpenDriverInterface(const wchar_t* path) {
  if (path == nullptr) {
    SetDriverLastError(DRIVER_ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    if (velora::sim::IsSimPath(path)) return OpenSimDriverInterface(path);
    if (const DriverInterfaceFactory factory = CurrentFactory()) return factory(path);
    return OpenPlatformDriverInterface(path);
  } catch (const std::bad_alloc&) {
    SetDriverLastError(DRIVER_ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}
