#include "engine/host/PlatformDebugOutput.h"

#include <windows.h>

namespace velora::host {

// Keeps the thread's last-error value: a failed transfer reports it after a diagnostic line.
void PlatformDebugOutput(const wchar_t* line) {
  const DWORD lastError = GetLastError();
  OutputDebugStringW(line);
  SetLastError(lastError);
}

}  // namespace velora::host
