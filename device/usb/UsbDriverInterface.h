// The libusb back-end of the driver seam (Linux): "usb:" paths (UsbPath.h).
//
// Opening finds the device by bus and port chain, opens it and claims the path's interface
// (a kernel driver bound to it is detached, and re-attached at close). The three driver
// requests become control transfers with the byte counts the Windows driver returns:
//   device descriptor      GET_DESCRIPTOR(DEVICE), 18 bytes
//   configuration i        GET_DESCRIPTOR(CONFIGURATION, i), its raw bytes, up to 512
//   control request        class request to the interface, bmRequestType 0x21 (out) or 0xA1
//                          (in), the record's request, value, index and length; an IN reply's
//                          byte count is passed back unchanged, an OUT one returns 0 bytes.
// Every transfer has the time-out of UsbTransferTimeoutMs(). Failures set the last-error
// values of DriverProtocol.h: time-out, stall, removed device and the wIndex rule each have
// their own. Blocks only inside libusb calls; one thread at a time per interface.
#pragma once

#include <memory>

#include "device/backends/DriverInterface.h"

namespace velora::usb {

// Null with DriverLastError() set: DRIVER_ERROR_INVALID_PARAMETER for a malformed path,
// DRIVER_ERROR_FILE_NOT_FOUND when no present device or interface matches it,
// DRIVER_ERROR_ACCESS_DENIED without permission, DRIVER_ERROR_BUSY when the interface cannot
// be claimed, DRIVER_ERROR_IO_DEVICE when libusb cannot start.
std::unique_ptr<DriverInterface> OpenUsbDriverInterface(const wchar_t* path);

}  // namespace velora::usb
