#include "cli/common/IgnoredSettings.h"

#include <string>

#include "cli/common/JsonEvents.h"
#include "cli/devices/DeviceText.h"

#ifndef _WIN32
#include "device/usb/UsbTimeout.h"
#endif

namespace velora::cli {

void ReportIgnoredSettings(Output& output) {
#ifndef _WIN32
  // Only the libusb back-end has a time-out of its own; Windows's DFU driver keeps its own.
  const usb::UsbTimeoutSetting timeout = usb::ReadUsbTimeout();
  if (timeout.problem.empty()) return;
  const std::string text = std::string(usb::USB_TIMEOUT_VARIABLE) + "=" +
                           PrintableText(timeout.text) + " is ignored: " + timeout.problem;
  if (output.Json()) {
    Json warning = JsonEvent("warning");
    warning["kind"] = "setting-ignored";
    warning["message"] = text;
    output.Warning(warning, text);
  } else {
    output.RawErr("velora: " + text + "\n");
  }
#else
  (void)output;
#endif
}

}  // namespace velora::cli
