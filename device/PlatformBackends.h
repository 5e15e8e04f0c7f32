// The platform's own driver back-ends, with which the table of back-ends starts: the DFU driver
// on Windows (win/), libusb elsewhere (usb/). One source per platform: PlatformBackends_win.cpp
// and PlatformBackends_posix.cpp.
#pragma once

#include <memory>
#include <vector>

#include "device/backends/DriverBackends.h"
#include "device/backends/DriverInterface.h"

namespace velora {

// The platform's entries with a prefix of their own (libusb's "usb:" on Linux).
std::vector<DriverBackend> PlatformDriverBackends();

// The platform's DFU driver, for every path that no entry claims: on Windows the DFU driver;
// elsewhere there is none and every such path fails to open as "file not found".
std::unique_ptr<DriverInterface> OpenPlatformDriverInterface(const wchar_t* path);

}  // namespace velora
