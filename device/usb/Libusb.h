// Small helpers over libusb-1.0 shared by the libusb driver back-end and discovery (Linux).
#pragma once

#include <libusb.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "device/usb/UsbTimeout.h"

namespace velora::usb {

// Every transfer's time-out (UsbTimeout.h), read from the environment when a device opens.
unsigned UsbTransferTimeoutMs();

// The process's libusb context for opened devices, made on first use and kept to the end of
// the process (a device may still be closed during exit). Null when libusb cannot start.
libusb_context* SharedContext();

// A libusb context of one's own (discovery watches hot-plug events on it).
struct ContextCloser {
  void operator()(libusb_context* context) const { libusb_exit(context); }
};
using OwnedContext = std::unique_ptr<libusb_context, ContextCloser>;
OwnedContext NewContext();

// The device list of a context, released (and its devices unreferenced) at the end of scope.
class DeviceList {
 public:
  explicit DeviceList(libusb_context* context);
  ~DeviceList();
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  bool Valid() const { return m_count >= 0; }
  libusb_device* const* begin() const { return m_devices; }
  libusb_device* const* end() const { return m_devices + (m_count > 0 ? m_count : 0); }

 private:
  libusb_device** m_devices = nullptr;
  ssize_t m_count = -1;
};

struct ConfigCloser {
  void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};
using ConfigDescriptor = std::unique_ptr<libusb_config_descriptor, ConfigCloser>;

// The active configuration; configuration 0 when the device reports none active. Null when
// neither can be read.
ConfigDescriptor ActiveConfig(libusb_device* device);

// The root-hub-down port chain; empty for a root hub or when it cannot be read.
std::vector<std::uint8_t> PortChain(libusb_device* device);

// The last-error value (DriverProtocol.h) of a libusb error code.
std::uint32_t DriverErrorOf(int libusbError);

}  // namespace velora::usb
