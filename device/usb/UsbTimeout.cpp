/*
 * Turns the text of an environment variable into the transfer time-out in force. The parser starts
 * from a setting that already holds the default and replaces the number only when every check
 * passes; otherwise it fills in a reason that ends with the default being used. Reading the
 * environment is kept apart from parsing, so the rules can be exercised with plain strings.
 */
#include "device/usb/UsbTimeout.h"

#include <cstdlib>

namespace velora::usb {

UsbTimeoutSetting ParseUsbTimeout(const std::optional<std::string>& text) {
  UsbTimeoutSetting setting;
  if (!text || text->empty()) return setting;
  setting.text = *text;
  const bool negative = (*text)[0] == '-';
  const std::string digits = negative ? text->substr(1) : *text;
  unsigned long long value = 0;
  bool number = !digits.empty();
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      number = false;
      break;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Held at 600001, the next step gives 6000019 at most. The loop still runs on, so a letter
    // after many digits is reported as not a number.
    if (value > USB_TRANSFER_TIMEOUT_MAX_MS) value = USB_TRANSFER_TIMEOUT_MAX_MS + 1;  // no wrap
  }
  const std::string fallback =
      "transfers time out after the default " + std::to_string(USB_TRANSFER_TIMEOUT_MS) + " ms";
  // The order picks the reason: "-" alone has no digits and is not a number, while "-0" is refused
  // as negative before the zero test.
  if (!number) {
    setting.problem = "not a whole number of milliseconds; " + fallback;
  } else if (negative) {
    setting.problem = "a time-out cannot be negative; " + fallback;
  } else if (value == 0) {
    setting.problem =
        "0 would let a transfer to a device that stopped answering wait for ever; " + fallback;
  } else if (value > USB_TRANSFER_TIMEOUT_MAX_MS) {
    setting.problem = "more than " + std::to_string(USB_TRANSFER_TIMEOUT_MAX_MS) +
                      " ms (ten minutes); " + fallback;
  } else {
    setting.ms = static_cast<unsigned>(value);
  }
  return setting;
}

UsbTimeoutSetting ReadUsbTimeout() {
  const char* text = std::getenv(USB_TIMEOUT_VARIABLE);
  // A std::string must not be built from a null pointer, so an unset variable becomes an empty
  // optional first.
  return ParseUsbTimeout(text == nullptr ? std::nullopt : std::optional<std::string>(text));
}

}  // namespace velora::usb
