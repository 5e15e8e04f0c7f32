// The time-out of every control transfer the libusb back-end makes, and the environment
// variable that overrides it for a slow device. Read each time a device is opened; the front end
// reads it too, to tell its user once when a value set there is ignored.
#pragma once

#include <optional>
#include <string>

namespace velora::usb {

// Long enough for the slowest erase of a 4 KiB chunk.
inline constexpr unsigned USB_TRANSFER_TIMEOUT_MS = 5000;
inline constexpr unsigned USB_TRANSFER_TIMEOUT_MAX_MS = 600000;  // ten minutes
inline constexpr const char* USB_TIMEOUT_VARIABLE = "VELORA_USB_TIMEOUT_MS";

struct UsbTimeoutSetting {
  unsigned ms = USB_TRANSFER_TIMEOUT_MS;  // the time-out in force
  std::string text;                       // the variable's value; empty when unset
  std::string problem;  // why `text` is ignored (then `ms` is the default); empty when it is not
};

// The setting a value of the variable gives: decimal digits only, 1 to
// USB_TRANSFER_TIMEOUT_MAX_MS. Unset or empty: the default, with no problem.
UsbTimeoutSetting ParseUsbTimeout(const std::optional<std::string>& text);

// The setting of this process's environment.
UsbTimeoutSetting ReadUsbTimeout();

}  // namespace velora::usb
