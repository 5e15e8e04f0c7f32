// Paths of the libusb back-end: "usb:<bus>-<port>[.<port>...]:<interface>", e.g. "usb:1-4.2:0".
// The bus and physical port chain are the kernel's own (sysfs names the device "1-4.2"), so the
// same path names the same socket across re-enumeration and reboots. Portable: no libusb.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::usb {

inline constexpr std::wstring_view USB_PATH_PREFIX = L"usb:";
inline constexpr std::size_t USB_MAX_PORT_DEPTH = 7;  // USB 2.0 allows five hubs below the root hub

struct UsbPath {
  std::uint8_t bus = 0;              // 1..255
  std::vector<std::uint8_t> ports;   // 1..7 ports, each 1..255, from the root hub down
  std::uint8_t interfaceNumber = 0;  // 0..255
  friend bool operator==(const UsbPath&, const UsbPath&) = default;
};

// Parses a path; the prefix is matched without regard to case, numbers are decimal. Empty for
// anything malformed: a missing part, a zero bus or port, a number out of range, a sign, a
// space, more than USB_MAX_PORT_DEPTH ports.
std::optional<UsbPath> ParseUsbPath(std::wstring_view path);

// "1-4.2": the bus and port chain as sysfs names the device.
std::string PortChainText(std::uint8_t bus, const std::vector<std::uint8_t>& ports);

// The path of one interface: "usb:1-4.2:0".
std::wstring FormatUsbPath(const UsbPath& path);

}  // namespace velora::usb
