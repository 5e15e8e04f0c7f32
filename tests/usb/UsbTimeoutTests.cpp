// The time-out a value of VELORA_USB_TIMEOUT_MS gives the libusb back-end, and why a value is
// ignored.
#include <gtest/gtest.h>

#include "device/usb/UsbTimeout.h"

namespace velora::usb {
namespace {

TEST(UsbTimeout, OnlyWholeMillisecondsInRangeAreTaken) {
  struct Case {
    std::optional<std::string> text;
    unsigned ms;
    // Unset and empty text give the default without a complaint, while refused text gives the same
    // default with one; ms alone couldn't tell them apart.
    bool ignored;
  };
  // The accepted range is pinned at both ends: 1 and 600000 pass, 0 and 600001 don't. Signs,
  // blanks and hex are refused even when the digits would fit.
  const Case cases[] = {
      {std::nullopt, USB_TRANSFER_TIMEOUT_MS, false},
      {"", USB_TRANSFER_TIMEOUT_MS, false},
      {"1", 1, false},
      {"300", 300, false},
      {"600000", 600000, false},
      {"0", USB_TRANSFER_TIMEOUT_MS, true},
      {"600001", USB_TRANSFER_TIMEOUT_MS, true},
      {"18446744073709551917", USB_TRANSFER_TIMEOUT_MS, true},  // 2^64 + 301: never wraps
      {"-300", USB_TRANSFER_TIMEOUT_MS, true},
      {"+300", USB_TRANSFER_TIMEOUT_MS, true},
      {" 300", USB_TRANSFER_TIMEOUT_MS, true},
      {"300 ", USB_TRANSFER_TIMEOUT_MS, true},
      {"0x100", USB_TRANSFER_TIMEOUT_MS, true},
      {"-", USB_TRANSFER_TIMEOUT_MS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? "'" + *c.text + "'" : std::string("unset"));
    const UsbTimeoutSetting setting = ParseUsbTimeout(c.text);
    EXPECT_EQ(setting.ms, c.ms);
    EXPECT_EQ(!setting.problem.empty(), c.ignored) << setting.problem;
    // The text is handed back unchanged even when refused; unset comes back as "".
    EXPECT_EQ(setting.text, c.text.value_or(""));
  }
}

}  // namespace
}  // namespace velora::usb
