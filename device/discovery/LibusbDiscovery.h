// Discovery through libusb (Linux): present bootloader interfaces, and hot-plug.
//
// Lists every interface of class 0xFE subclass 0x01 (application specific, firmware upgrade)
// of the active configuration, plus, for devices whose VID:PID the filter's `match` names,
// their bootloader-class interfaces or interface 0 when they have none. Paths are "usb:"
// paths (device/usb/UsbPath.h). Manufacturer, product and serial come from sysfs (as udev
// reads them; no device is opened, so no permission is needed); empty when absent.
// WaitForChange sleeps in libusb's event handling until a hot-plug arrival or removal.
#pragma once

#include <atomic>
#include <memory>

#include "device/discovery/DeviceDiscovery.h"

struct libusb_context;

namespace velora::discovery {

inline constexpr std::uint8_t BOOTLOADER_INTERFACE_CLASS = 0xFE;
inline constexpr std::uint8_t BOOTLOADER_INTERFACE_SUBCLASS = 0x01;

class LibusbDiscovery : public DeviceDiscovery {
 public:
  // Null when libusb cannot start.
  static std::unique_ptr<LibusbDiscovery> Open();
  ~LibusbDiscovery() override;

  bool ListPresent(std::vector<DeviceInterface>& present) override;
  // Failed when this libusb has no hot-plug support.
  WaitResult WaitForChange(std::chrono::milliseconds timeout) override;
  void Wake() override;

  // Called by the hot-plug callback, on the thread that handles libusb events.
  void NoteHotplugEvent() { m_changed = true; }

 private:
  explicit LibusbDiscovery(libusb_context* context);
  bool StartWatching();

  libusb_context* m_context;  // owned
  int m_hotplugHandle = 0;
  bool m_watching = false;
  bool m_watchFailed = false;
  std::atomic<bool> m_changed{false};  // set by the hot-plug callback
  std::atomic<bool> m_woken{false};
};

}  // namespace velora::discovery
