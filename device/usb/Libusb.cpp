/*
 * Wraps libusb's contexts, device lists, configurations and port queries in owning types, and
 * translates its error codes into the driver's last-error values. A failed libusb call shows up as
 * a null, empty or invalid result, which callers have to check.
 */
#include "device/usb/Libusb.h"

#include <cstring>

#include "device/protocol/DriverProtocol.h"

namespace velora::usb {

unsigned UsbTransferTimeoutMs() {
  return ReadUsbTimeout().ms;
}

OwnedContext NewContext() {
  libusb_context* context = nullptr;
  if (libusb_init(&context) != LIBUSB_SUCCESS) return nullptr;
  return OwnedContext(context);
}

libusb_context* SharedContext() {
  // Deliberately never exited: the registry of opened devices closes what it still holds
  // during exit, after function-local statics may have been destroyed.
  static libusb_context* const context = NewContext().release();
  // A failed start is kept too: later calls return the same null without trying again.
  return context;
}

DeviceList::DeviceList(libusb_context* context) {
  if (context != nullptr) m_count = libusb_get_device_list(context, &m_devices);
}

DeviceList::~DeviceList() {
  // The 1 also drops the list's reference on each device, so a device used beyond the list needs a
  // reference of its own.
  if (m_count >= 0) libusb_free_device_list(m_devices, 1);
}

ConfigDescriptor ActiveConfig(libusb_device* device) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS)
    return ConfigDescriptor(config);
  if (libusb_get_config_descriptor(device, 0, &config) == LIBUSB_SUCCESS)
    return ConfigDescriptor(config);
  return nullptr;
}

std::vector<std::uint8_t> PortChain(libusb_device* device) {
  // USB nests at most seven tiers, so eight entries hold a whole chain.
  std::uint8_t ports[8] = {};
  const int count = libusb_get_port_numbers(device, ports, sizeof ports);
  if (count <= 0) return {};
  return std::vector<std::uint8_t>(ports, ports + count);
}

std::uint32_t DriverErrorOf(int libusbError) {
  switch (libusbError) {
    case LIBUSB_ERROR_TIMEOUT: return DRIVER_ERROR_TIMEOUT;
    case LIBUSB_ERROR_PIPE: return DRIVER_ERROR_GEN_FAILURE;
    case LIBUSB_ERROR_NO_DEVICE: return DRIVER_ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_ACCESS: return DRIVER_ERROR_ACCESS_DENIED;
    case LIBUSB_ERROR_BUSY: return DRIVER_ERROR_BUSY;
    case LIBUSB_ERROR_NOT_FOUND: return DRIVER_ERROR_FILE_NOT_FOUND;
    case LIBUSB_ERROR_NO_MEM: return DRIVER_ERROR_NOT_ENOUGH_MEMORY;
    case LIBUSB_ERROR_INVALID_PARAM: return DRIVER_ERROR_INVALID_PARAMETER;
    // Codes without a case of their own, such as LIBUSB_ERROR_IO and LIBUSB_ERROR_OVERFLOW, end
    // here.
    default: return DRIVER_ERROR_IO_DEVICE;
  }
}

}  // namespace velora::usb
