#include "device/backends/DriverBackends.h"

#include <mutex>
#include <new>
#include <vector>

#include "base/PathPrefix.h"
#include "device/PlatformBackends.h"

namespace velora {

namespace {

struct BackendTable {
  std::mutex lock;  // covers both members
  std::vector<DriverBackend> entries;
  DriverInterfaceFactory platformOverride;
};

// Made on first use (a back-end may register from a shared library's load hook, before any
// other code of the process ran) and never destroyed, so that a device closed at process exit
// still finds it.
BackendTable& Table() {
  static BackendTable* table = [] {
    auto* t = new BackendTable;
    t->entries = PlatformDriverBackends();
    return t;
  }();
  return *table;
}

const DriverBackend* FindLocked(BackendTable& table, std::wstring_view path) {
  for (const DriverBackend& entry : table.entries) {
    if (velora::base::HasPathPrefix(path, entry.prefix)) return &entry;
  }
  return nullptr;
}

}  // namespace

bool RegisterDriverBackend(DriverBackend backend) {
  if (backend.prefix.empty() || backend.open == nullptr) return false;
  BackendTable& table = Table();
  std::lock_guard guard(table.lock);
  for (const DriverBackend& entry : table.entries) {
    if (velora::base::HasPathPrefix(entry.prefix, backend.prefix) &&
        entry.prefix.size() == backend.prefix.size()) {
      return false;
    }
  }
  table.entries.push_back(backend);
  return true;
}

const DriverBackend* FindDriverBackend(std::wstring_view path) {
  BackendTable& table = Table();
  std::lock_guard guard(table.lock);
  return FindLocked(table, path);
}

void SetDriverInterfaceFactory(DriverInterfaceFactory factory) {
  BackendTable& table = Table();
  std::lock_guard guard(table.lock);
  table.platformOverride = std::move(factory);
}

std::unique_ptr<DriverInterface> OpenDriverInterface(const wchar_t* path) {
  if (path == nullptr) {
    SetDriverLastError(DRIVER_ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    DriverBackendOpen open = nullptr;
    DriverInterfaceFactory platformOverride;
    {
      BackendTable& table = Table();
      std::lock_guard guard(table.lock);
      if (const DriverBackend* entry = FindLocked(table, path)) {
        open = entry->open;
      } else {
        platformOverride = table.platformOverride;
      }
    }
    if (open != nullptr) return open(path);  // no lock held while a device opens
    if (platformOverride) return platformOverride(path);
    return OpenPlatformDriverInterface(path);
  } catch (const std::bad_alloc&) {
    SetDriverLastError(DRIVER_ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // namespace velora
