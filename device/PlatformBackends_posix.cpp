// Linux: real devices are reached through libusb by "usb:" paths. There is no DFU kernel
// driver, so any other path names no device.
#include "device/PlatformBackends.h"

#include "device/usb/UsbDriverInterface.h"
#include "device/usb/UsbPath.h"

namespace velora {

std::vector<DriverBackend> PlatformDriverBackends() {
  return {{velora::usb::USB_PATH_PREFIX, &velora::usb::OpenUsbDriverInterface}};
}

std::unique_ptr<DriverInterface> OpenPlatformDriverInterface(const wchar_t*) {
  SetDriverLastError(DRIVER_ERROR_FILE_NOT_FOUND);
  return nullptr;
}

}  // namespace velora
