/*
 * Keeps one last-error value per thread, so failures on concurrent threads do not overwrite each
 * other.
 */
#include "device/backends/DriverInterface.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velora {

#ifdef _WIN32

std::uint32_t DriverLastError() {
  // Read this promptly: later Windows calls on the thread may replace it.
  return GetLastError();
}
void SetDriverLastError(std::uint32_t error) {
  SetLastError(error);
}

#else

namespace {
thread_local std::uint32_t t_lastError = 0;
}

std::uint32_t DriverLastError() {
  return t_lastError;
}
void SetDriverLastError(std::uint32_t error) {
  t_lastError = error;
}

#endif

}  // namespace velora
