#include "device/discovery/LibusbDiscovery.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "base/Utf8.h"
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
// The kernel has decoded the descriptor's UTF-16 into UTF-8 there: the text is kept exactly
// (a listing escapes what must not reach a terminal), so that --serial and the record see the
// device's own serial. Bytes that are not UTF-8 each become U+FFFD.
std::wstring SysfsText(const std::string& portChain, const char* attribute) {
  std::ifstream file("/sys/bus/usb/devices/" + portChain + "/" + attribute, std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line)) return {};
  if (auto text = base::Utf8ToWide(line)) return std::move(*text);
  std::wstring text;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte < 0x80 ? static_cast<wchar_t>(byte) : L'\uFFFD';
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
  // A board is one device: its first bootloader interface stands for it (the others can still
  // be named by path); a matched board without one is reached through interface 0.
  std::optional<std::uint8_t> number;
  for (int i = 0; i < config->bNumInterfaces && !number; ++i) {
    const libusb_interface& itf = config->interface[i];
    if (itf.num_altsetting > 0 && IsBootloaderInterface(itf.altsetting[0])) {
      number = itf.altsetting[0].bInterfaceNumber;
    }
  }
  if (!number && matched) number = 0;
  if (!number) return;

  const std::uint8_t bus = libusb_get_bus_number(device);
  const std::string chain = usb::PortChainText(bus, ports);
  DeviceInterface entry;
  entry.id = id;
  entry.manufacturer = SysfsText(chain, "manufacturer");
  entry.product = SysfsText(chain, "product");
  entry.serial = SysfsText(chain, "serial");
  if (!entry.product.empty()) entry.description = entry.product;
  entry.bus = bus;
  entry.address = libusb_get_device_address(device);
  entry.portChain = chain;
  entry.path = usb::FormatUsbPath({bus, ports, *number});
  entry.interfaceNumber = *number;
  present.push_back(std::move(entry));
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
