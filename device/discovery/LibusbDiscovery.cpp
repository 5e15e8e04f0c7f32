#include "device/discovery/LibusbDiscovery.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "device/usb/Libusb.h"
#include "device/usb/UsbPath.h"

namespace velora::discovery {

namespace {

int HotplugArrivedOrLeft(libusb_context*, libusb_device*, libusb_hotplug_event, void* self) {
  static_cast<LibusbDiscovery*>(self)->NoteHotplugEvent();
  return 0;  // stay registered
}

using Clock = std::chrono::steady_clock;

// A sysfs attribute of the device "1-4.2", as udev reads it; empty when absent or unreadable.
std::wstring SysfsText(const std::string& portChain, const char* attribute) {
  std::ifstream file("/sys/bus/usb/devices/" + portChain + "/" + attribute);
  std::string line;
  if (!file || !std::getline(file, line)) return {};
  // The kernel writes the descriptor's text as UTF-8; keep ASCII and mark the rest, which a
  // listing does not need to be exact about.
  std::wstring text;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<wchar_t>(byte);
    } else if ((byte & 0xC0) != 0x80) {
      text += L'?';
    }
  }
  return text;
}

bool IsBootloaderInterface(const libusb_interface_descriptor& itf) {
  return itf.bInterfaceClass == BOOTLOADER_INTERFACE_CLASS &&
         itf.bInterfaceSubClass == BOOTLOADER_INTERFACE_SUBCLASS;
}

void AddInterfacesOf(libusb_device* device, const std::vector<UsbId>& match,
                     std::vector<DeviceInterface>& present) {
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return;
  const std::vector<std::uint8_t> ports = usb::PortChain(device);
  if (ports.empty()) return;  // a root hub
  const usb::ConfigDescriptor config = usb::ActiveConfig(device);
  if (!config) return;

  const UsbId id{descriptor.idVendor, descriptor.idProduct};
  const bool matched = std::find(match.begin(), match.end(), id) != match.end();
  std::vector<std::uint8_t> numbers;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& itf = config->interface[i];
    if (itf.num_altsetting > 0 && IsBootloaderInterface(itf.altsetting[0])) {
      numbers.push_back(itf.altsetting[0].bInterfaceNumber);
    }
  }
  if (numbers.empty() && matched) numbers.push_back(0);
  if (numbers.empty()) return;

  const std::uint8_t bus = libusb_get_bus_number(device);
  const std::string chain = usb::PortChainText(bus, ports);
  DeviceInterface base;
  base.id = id;
  base.manufacturer = SysfsText(chain, "manufacturer");
  base.product = SysfsText(chain, "product");
  base.serial = SysfsText(chain, "serial");
  if (!base.product.empty()) base.description = base.product;
  base.bus = bus;
  base.portChain = chain;
  for (const std::uint8_t number : numbers) {
    DeviceInterface entry = base;
    entry.path = usb::FormatUsbPath({bus, ports, number});
    entry.interfaceNumber = number;
    present.push_back(std::move(entry));
  }
}

}  // namespace

std::unique_ptr<LibusbDiscovery> LibusbDiscovery::Open() {
  usb::OwnedContext context = usb::NewContext();
  if (!context) return nullptr;
  return std::unique_ptr<LibusbDiscovery>(new LibusbDiscovery(context.release()));
}

LibusbDiscovery::LibusbDiscovery(libusb_context* context) : m_context(context) {}

LibusbDiscovery::~LibusbDiscovery() {
  if (m_watching) libusb_hotplug_deregister_callback(m_context, m_hotplugHandle);
  libusb_exit(m_context);
}

bool LibusbDiscovery::ListPresent(std::vector<DeviceInterface>& present) {
  present.clear();
  usb::DeviceList list(m_context);
  if (!list.Valid()) return false;
  for (libusb_device* device : list) AddInterfacesOf(device, Filter().match, present);
  return true;
}

bool LibusbDiscovery::StartWatching() {
  if (m_watching) return true;
  if (m_watchFailed || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return false;
  const int result = libusb_hotplug_register_callback(
      m_context,
      static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                        LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
      static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
      LIBUSB_HOTPLUG_MATCH_ANY, &HotplugArrivedOrLeft, this, &m_hotplugHandle);
  m_watching = result == LIBUSB_SUCCESS;
  m_watchFailed = !m_watching;
  return m_watching;
}

WaitResult LibusbDiscovery::WaitForChange(std::chrono::milliseconds timeout) {
  if (!StartWatching()) return WaitResult::Failed;
  const auto longest =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(24 * 365));
  const Clock::time_point deadline =
      Clock::now() + std::clamp(timeout, std::chrono::milliseconds(0), longest);
  for (;;) {
    if (m_woken.exchange(false)) return WaitResult::Woken;
    if (m_changed.exchange(false)) return WaitResult::Changed;
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return WaitResult::TimedOut;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(left.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
    // Sleeps until an event (a hot-plug message, or Wake's interruption) or the time-out.
    const int result = libusb_handle_events_timeout_completed(m_context, &tv, nullptr);
    if (result != LIBUSB_SUCCESS && result != LIBUSB_ERROR_INTERRUPTED) return WaitResult::Failed;
  }
}

void LibusbDiscovery::Wake() {
  m_woken = true;
  libusb_interrupt_event_handler(m_context);
}

}  // namespace velora::discovery
