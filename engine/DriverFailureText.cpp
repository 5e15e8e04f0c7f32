/*
 * Puts a recorded driver failure into words, in two forms. One is a clause for people, chosen by
 * the fault that FaultOf derives from the record; the other is a technical line built from the
 * record's own path, stage, request fields and error. Both fall back on DriverErrorName for the
 * error's name, and both read the byte counts when a transfer had the wrong length. Neither
 * changes the record or keeps any state.
 */
#include "engine/DriverFailureText.h"

#include <cstdio>

#include "base/Utf8.h"
#include "engine/boot/BootCommands.h"
#include "engine/host/PlatformOpenAdvice.h"

namespace velora {
namespace {

// Numbers through snprintf: std::to_string's header-defined helpers would be exported by the
// shared library. Only short pieces go through here; the sentences are joined around them.
std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  // snprintf cuts a longer result to 95 characters and the terminator instead of running past the
  // array. Arguments the format does not use are evaluated and ignored, which is why the defaults
  // of 0 do no harm.
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// Gives the word that goes before " request" in the technical line, so an unlisted code still
// reads well as "control request" followed by its number.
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

}  // namespace

std::string FaultText(const DriverFailure& failure) {
  const TransportFault fault = FaultOf(failure);
  // The platform's advice comes first, but only for a failed open. A null answer means it has none
  // for this fault, and the general wording below is used.
  if (failure.stage == DriverFailure::Stage::Open) {
    if (const char* advice = host::PlatformOpenAdvice(fault)) return advice;
  }
  switch (fault) {
    case TransportFault::Stalled: return "the device stalled the request";
    case TransportFault::TimedOut: return "the device did not answer in time";
    case TransportFault::Removed: return "the device was unplugged";
    case TransportFault::WrongLength: {
      const bool answer = failure.stage == DriverFailure::Stage::Request &&
                          failure.request.direction == TRANSFER_DEVICE_TO_HOST;
      return std::string("the device ") + (answer ? "answered " : "took ") +
             Format("%u of %u bytes", failure.returned, failure.expected);
    }
    case TransportFault::NoPermission: return "no permission to open the device";
    case TransportFault::NotFound:
      return "no device is there: nothing is plugged in at that path, or it is not in upgrade "
             "mode (velora list shows the devices present)";
    case TransportFault::InUse: return "the device is in use by another program or driver";
    case TransportFault::BadPath: return "the path names no device";
    // An erase or write request carries address bits 0-15 in wIndex.
    case TransportFault::IndexNotInterface:
      // The mask keeps the low byte: index 0x3410 is shown as 0x10. An address at a multiple of
      // 256 leaves 0x00 there.
      return "Linux's USB stack takes the low byte of wIndex (address bits 0-7, here " +
             Format("0x%02X", failure.request.index & 0xFFu) +
             ") as an interface number, and the device has no such interface, so only sections "
             "at multiples of 256 can be flashed on Linux";
    case TransportFault::TooLarge:
      return Format("%u bytes", failure.request.length) +
             " are more than the 4096 bytes libusb carries in one control transfer on Linux";
    // These have no sentence of their own; they leave the switch and are told by the error's name.
    case TransportFault::None:
    case TransportFault::Other: break;
  }
  return DriverErrorName(failure.error);
}

std::string DescribeDriverFailure(const DriverFailure& failure) {
  std::string line = base::WideToUtf8ForDisplay(failure.path) + ": ";
  switch (failure.stage) {
    case DriverFailure::Stage::Open: line += "open"; break;
    case DriverFailure::Stage::Descriptor: line += "descriptor read"; break;
    case DriverFailure::Stage::Request: {
      const TransferRequest& r = failure.request;
      // The bracket opened in the first piece is closed by the direction word, so the pieces must
      // keep this order. A 20-byte read with value 0x12 and index 0 ends in "(value 0x0012, index
      // 0x0000, 20 bytes in)".
      line += std::string(RequestName(r.request)) + " request" +
              Format(" 0x%02X (value 0x%04X, index 0x%04X, ", r.request, r.value, r.index) +
              Format("%u bytes ", r.length) +
              (r.direction == TRANSFER_DEVICE_TO_HOST ? "in)" : "out)");
      break;
    }
  }
  // An error of 0 means that no driver error was recorded, so the byte counts are the failure: 3
  // returned and 4 expected gives "moved 3 bytes instead of 4".
  if (failure.error != 0) return line + " failed: " + DriverErrorName(failure.error);
  return line + Format(" moved %u bytes instead of %u", failure.returned, failure.expected);
}

}  // namespace velora
