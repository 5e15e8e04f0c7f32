// usb: paths, and the sentences the command line makes of driver failures a user can act on.
#include <gtest/gtest.h>

#include "cli/DriverFailureText.h"
#include "device/usb/UsbPath.h"

namespace velora::usb::test {
namespace {

TEST(UsbPath, ParsesTheKernelsPortChainAndFormatsItBack) {
  struct Case {
    const wchar_t* text;
    std::optional<UsbPath> parsed;
    const wchar_t* formatted;
  };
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

TEST(DriverFailureText, FailuresAUserCanActOnGetOneSentence) {
  DriverFailure denied{DriverFailure::Stage::Open, L"usb:1-2:0", DRIVER_ERROR_ACCESS_DENIED};
  const std::string permission = cli::ExplainDriverFailure(denied);
  for (const char* part : {"usb:1-2:0", "70-velora.rules", "udevadm", "plugdev", "root"}) {
    EXPECT_NE(permission.find(part), std::string::npos) << part << ": " << permission;
  }

  DriverFailure absent{DriverFailure::Stage::Open, L"usb:1-9:0", DRIVER_ERROR_FILE_NOT_FOUND};
  EXPECT_EQ(cli::ExplainDriverFailure(absent).rfind("no device at usb:1-9:0", 0), 0u);

  TransferRequest erase{
      URB_FUNCTION_CLASS_INTERFACE, 0, TRANSFER_HOST_TO_DEVICE, 5, 0, 0x0102, 0x3410, 0, 4};
  DriverFailure refused{DriverFailure::Stage::Request, L"usb:1-2:0",
                        DRIVER_ERROR_INDEX_NOT_INTERFACE, erase};
  const std::string rule = cli::ExplainDriverFailure(refused);
  for (const char* part : {"erase request for address 0x00023410 was not sent", "wIndex", "0x10",
                           "multiples of 256"}) {
    EXPECT_NE(rule.find(part), std::string::npos) << part << ": " << rule;
  }

  // A stall or time-out is named under --verbose but needs no advice.
  DriverFailure stalled{DriverFailure::Stage::Request, L"usb:1-2:0", DRIVER_ERROR_TIMEOUT, erase};
  EXPECT_EQ(cli::ExplainDriverFailure(stalled), "");
  EXPECT_NE(cli::DescribeDriverFailure(stalled).find("erase request 0x05"), std::string::npos);
  EXPECT_NE(cli::DescribeDriverFailure(stalled).find("timed out"), std::string::npos);
}

}  // namespace
}  // namespace velora::usb::test
