// The Windows back-end of the driver seam: the DFU driver, reached through the device interface
// opened as a file (reading and writing, no sharing, only if it exists). Each request is one
// synchronous DeviceIoControl without overlapped I/O and without a time-out of its own; a
// refused one leaves its reason in the platform's last-error value, which is DriverLastError()
// on Windows. One thread at a time per interface.
#pragma once

#include <memory>

#include "device/backends/DriverInterface.h"

namespace velora::win {

// Null when the path does not open; DriverLastError() tells why.
std::unique_ptr<DriverInterface> OpenWinDriverInterface(const wchar_t* path);

}  // namespace velora::win
