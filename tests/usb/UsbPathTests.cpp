// usb: paths.
#include <gtest/gtest.h>

#include "device/usb/UsbPath.h"

namespace velora::usb::test {
namespace {

// Each text is parsed, and an accepted one is formatted again, so the table fixes both the
// accepted syntax and the one spelling that comes back.
TEST(UsbPath, ParsesTheKernelsPortChainAndFormatsItBack) {
  struct Case {
    const wchar_t* text;
    std::optional<UsbPath> parsed;
    const wchar_t* formatted;
  };
  // Bus and ports start at 1 and the interface at 0; bus and interface end at 255, and the chain
  // at seven ports. Leading zeros are dropped: 001-04:00 comes back as 1-4:0. Yet 0001 is refused,
  // though its value would fit, as are signs and spaces.
  const Case cases[] = {
      {L"usb:1-4.2:0", UsbPath{1, {4, 2}, 0}, L"usb:1-4.2:0"},
      {L"USB:3-1:2", UsbPath{3, {1}, 2}, L"usb:3-1:2"},
      {L"usb:255-1.2.3.4.5.6.7:255", UsbPath{255, {1, 2, 3, 4, 5, 6, 7}, 255},
       L"usb:255-1.2.3.4.5.6.7:255"},
      {L"usb:001-04:00", UsbPath{1, {4}, 0}, L"usb:1-4:0"},
      {L"usb:1-1.2.3.4.5.6.7.8:0", std::nullopt, nullptr},  // deeper than USB allows
      {L"usb:0-1:0", std::nullopt, nullptr},
      {L"usb:1-0:0", std::nullopt, nullptr},
      {L"usb:256-1:0", std::nullopt, nullptr},
      {L"usb:1-1:256", std::nullopt, nullptr},
      {L"usb:1-1", std::nullopt, nullptr},
      {L"usb:1:0", std::nullopt, nullptr},
      {L"usb:1-1.:0", std::nullopt, nullptr},
      {L"usb:1-+1:0", std::nullopt, nullptr},
      {L"usb: 1-1:0", std::nullopt, nullptr},
      {L"usb:1-1:0 ", std::nullopt, nullptr},
      {L"usb:1-1:0001", std::nullopt, nullptr},
      {L"sim:1-1:0", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<UsbPath> parsed = ParseUsbPath(c.text);
    EXPECT_EQ(parsed, c.parsed) << c.text;
    if (parsed && c.formatted) {
      EXPECT_EQ(FormatUsbPath(*parsed), c.formatted);
    }
  }
  EXPECT_EQ(PortChainText(1, {4, 2}), "1-4.2");
}

}  // namespace
}  // namespace velora::usb::test
