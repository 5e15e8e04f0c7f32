// The run thread of velora_upgrade.dll: it keeps the DLL loaded while it runs.
#include <windows.h>

#include <new>

#include "engine/host/RunThread.h"

namespace velora::host {
namespace {

struct RunThreadStart {
  std::uint32_t (*entry)(void*);
  void* param;
  HMODULE module;  // the thread's own reference to the DLL
};

// The DLL's module with its reference count raised by one; null when that failed.
HMODULE TakeModuleReference() {
  HMODULE module = nullptr;
  const auto address = reinterpret_cast<LPCWSTR>(&TakeModuleReference);
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &module))
    return nullptr;
  return module;
}

DWORD WINAPI RunThreadEntry(LPVOID raw) {
  const RunThreadStart start = *static_cast<RunThreadStart*>(raw);
  delete static_cast<RunThreadStart*>(raw);
  start.entry(start.param);
  // Ours may be the last reference: the DLL can be unmapped inside this call, which therefore
  // never returns into it.
  ::FreeLibraryAndExitThread(start.module, 0);
}

}  // namespace

// The reference is taken here, before the thread exists, so that a host that unloads the DLL
// right after upgrade_Start returned cannot unmap it under a thread not yet started.
bool StartRunThread(std::uint32_t (*entry)(void*), void* param) {
  if (entry == nullptr) return false;
  const HMODULE module = TakeModuleReference();
  if (module == nullptr) return false;
  auto* start = new (std::nothrow) RunThreadStart{entry, param, module};
  const HANDLE thread =
      start != nullptr ? ::CreateThread(nullptr, 0, &RunThreadEntry, start, 0, nullptr) : nullptr;
  if (thread == nullptr) {
    delete start;
    ::FreeLibrary(module);
    return false;
  }
  ::CloseHandle(thread);
  return true;
}

}  // namespace velora::host
