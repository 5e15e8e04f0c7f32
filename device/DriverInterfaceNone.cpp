// Builds without a platform DFU driver: only simulated devices can be opened.
#include "device/DriverBackends.h"

std::unique_ptr<DriverInterface> OpenPlatformDriverInterface(const wchar_t*) {
  SetDriverLastError(DRIVER_ERROR_FILE_NOT_FOUND);
  return nullptr;
}
