// Windows: the DFU driver takes every path that no other back-end claims.
#include "device/PlatformBackends.h"

#include "device/win/WinDriverInterface.h"

namespace velora {

std::unique_ptr<DriverInterface> OpenPlatformDriverInterface(const wchar_t* path) {
  return win::OpenWinDriverInterface(path);
}

std::vector<DriverBackend> PlatformDriverBackends() {
  return {};
}

}  // namespace velora
