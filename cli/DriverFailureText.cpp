/*
 * Turns a DriverFailure into text at two levels: a technical line that exists for every failure,
 * and a sentence of advice that is empty when there is nothing the user can do. Both convert the
 * failure's path to UTF-8 and branch on its stage, and the request fields are read in the Request
 * stage alone. The advice on access and path errors is picked per platform at compile time.
 * DriverFailureWatch connects the technical line to the transport's observer for as long as the
 * watch lives.
 */
#include "cli/DriverFailureText.h"

#include <cstdio>
#include <ostream>
#include <string_view>

#include "base/Utf8.h"
#include "engine/RunOutcome.h"
#include "engine/boot/BootCommands.h"

namespace velora::cli {
namespace {

#if defined(_WIN32)
// The driver opens a device for one program at a time, and only a device it serves.
constexpr const char* NO_ACCESS =
    "cannot open %s: another program has the device open (close it, or unplug the device and "
    "plug it in again), or the device has no DFU driver (the Device Manager shows it under its "
    "own class when it has).";
// Both platform branches must define the same two names, each with exactly one %s for WithPath to
// fill.
constexpr const char* PATH_FORM =
    "%s is not a device path (velora-cli list shows the paths of the devices present, and the "
    "names of their sockets).";
#else
// The udev rule that grants the logged-in user access to bootloader devices.
constexpr const char* NO_ACCESS =
    "no permission to open %s: install the udev rule 70-velora.rules (the package puts it in "
    "/usr/lib/udev/rules.d; from the sources: sudo cp packaging/udev/70-velora.rules "
    "/etc/udev/rules.d/), reload it with sudo udevadm control --reload-rules && sudo udevadm "
    "trigger and plug the device in again; or be a member of the plugdev group, or run velora as "
    "root.";
// In the example, usb:1-4.2:0 reads as bus 1, port 4, port 2 behind it, interface 0.
constexpr const char* PATH_FORM =
    "%s is not a device path (a USB path reads usb:<bus>-<port>[.<port>...]:<interface>, e.g. "
    "usb:1-4.2:0).";
#endif

// `text` with its one %s replaced by `path`.
std::string WithPath(std::string_view text, const std::string& path) {
  // A text without %s would make find return npos and replace throw std::out_of_range. Replacing
  // instead of formatting keeps a path of any length whole, percent signs included.
  std::string line(text);
  line.replace(line.find("%s"), 2, path);
  return line;
}

// Request codes without a name of their own come out as "control", so the result is never null and
// can go straight into a std::string.
const char* RequestName(std::uint8_t request) {
  switch (request) {
    case BOOT_REQ_GET_STATUS: return "status";
    case BOOT_REQ_GET_PRODUCT: return "product";
    case BOOT_REQ_WRITE: return "write";
    case BOOT_REQ_ERASE: return "erase";
    case BOOT_REQ_SECTION_INFO: return "section information";
    case BOOT_REQ_GET_DEVICE_INFO: return "device information";
    case BOOT_REQ_GET_APP_INFO: return "application information";
    default: return "control";
  }
}

// The result is cut at 159 characters, so texts of open length, such as paths, are appended
// outside. Each conversion in the format has to take an unsigned; arguments beyond those the
// format uses are ignored.
std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// The flash address an erase or write request carries: bits 16-23 in wValue's low byte,
// bits 0-15 in wIndex.
std::uint32_t FlashAddress(const TransferRequest& request) {
  // A value of 0x0001 with index 0x2080 gives 0x012080. The cast comes before the shift, and the
  // high byte of the value is masked off.
  return (static_cast<std::uint32_t>(request.value & 0xFF) << 16) | request.index;
}

}  // namespace

std::string DescribeDriverFailure(const DriverFailure& failure) {
  std::string line = WideToUtf8ForDisplay(failure.path) + ": ";
  switch (failure.stage) {
    case DriverFailure::Stage::Open: line += "open"; break;
    case DriverFailure::Stage::Descriptor: line += "descriptor read"; break;
    case DriverFailure::Stage::Request: {
      const TransferRequest& r = failure.request;
      line += std::string(RequestName(r.request)) + " request" +
              Format(" 0x%02X (value 0x%04X, index 0x%04X, %u bytes ", r.request, r.value, r.index,
                     r.length) +
              (r.direction == TRANSFER_DEVICE_TO_HOST ? "in)" : "out)");
      break;
    }
  }
  // An error of 0 means that no error code was reported and the byte count was wrong, so the line
  // gives the moved and expected counts instead of an error name.
  if (failure.error != 0) return line + " failed: " + DriverErrorName(failure.error);
  return line + Format(" moved %u bytes instead of %u", failure.returned, failure.expected);
}

// An empty result means there is no advice for this failure, and callers need a fallback text; the
// info command uses FaultText for that.
std::string ExplainDriverFailure(const DriverFailure& failure) {
  const std::string path = WideToUtf8ForDisplay(failure.path);
  if (failure.stage == DriverFailure::Stage::Open) {
    switch (failure.error) {
      case DRIVER_ERROR_ACCESS_DENIED: return WithPath(NO_ACCESS, path);
      case DRIVER_ERROR_FILE_NOT_FOUND:
        return "no device at " + path +
               ": nothing is plugged in there or it is not in upgrade mode (velora list shows the "
               "devices "
               "present).";
      case DRIVER_ERROR_INVALID_PARAMETER: return WithPath(PATH_FORM, path);
      case DRIVER_ERROR_BUSY: return path + " is in use by another program or driver.";
      default: return {};
    }
  }
  // For address 0x012080 the index is 0x2080, so the sentence names 0x80 as the supposed interface
  // number. An address at a multiple of 256 has 0x00 there.
  if (failure.stage == DriverFailure::Stage::Request &&
      failure.error == DRIVER_ERROR_INDEX_NOT_INTERFACE) {
    const TransferRequest& r = failure.request;
    return "the " + std::string(RequestName(r.request)) +
           Format(" request for address 0x%08X was not sent: ", FlashAddress(r)) +
           "Linux's USB stack takes the low byte of wIndex (address bits 0-7" +
           Format(
               ", here 0x%02X) as an interface number, and the device has no such interface, so "
               "only "
               "sections at multiples of 256 can be flashed on Linux.",
               r.index & 0xFF);
  }
  return {};
}

DriverFailureWatch::DriverFailureWatch(bool verbose, std::ostream& err) : m_verbose(verbose) {
  if (!m_verbose) return;
  // The observer keeps a reference to the stream, so the stream must outlive the watch. The flush
  // puts each line out at once, even if the program stops soon after.
  SetDriverFailureObserver([&err](const DriverFailure& failure) {
    err << "velora: " << DescribeDriverFailure(failure) << "\n" << std::flush;
  });
}

DriverFailureWatch::~DriverFailureWatch() {
  // The empty function takes the observer's place, so later failures no longer reach a stream that
  // may be gone. A watch that is not verbose installed nothing and leaves the observer alone.
  if (m_verbose) SetDriverFailureObserver({});
}

}  // namespace velora::cli
