/*
 * Turns a request and the present devices into a device list with a verdict: chosen, none or
 * ambiguous. Paths named in the request take precedence, so the serial filter and the ambiguity
 * check apply only when none is named. USB ids are parsed separately, from two hex numbers around
 * a colon.
 */
#include "cli/DeviceChoice.h"

#include <charconv>

#include "base/Utf8.h"

namespace velora::cli {
namespace {

std::optional<std::uint16_t> ParseHex16(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  // At most four hex digits are left, so the value fits 16 bits. A bare "0x" keeps its prefix,
  // parses as 0 up to the x and fails the end check below.
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

DeviceIdentity IdentityOf(const discovery::DeviceInterface& present) {
  DeviceIdentity identity;
  identity.path = WideToUtf8ForDisplay(present.path);
  identity.serial = WideToUtf8ForDisplay(present.serial);
  // An id of 0:0 leaves both fields empty; if just one half is zero, both are kept.
  if (present.id.vid != 0 || present.id.pid != 0) {
    identity.vid = present.id.vid;
    identity.pid = present.id.pid;
  }
  return identity;
}

DeviceChoice ChooseDevices(const ChoiceRequest& request,
                           const std::vector<discovery::DeviceInterface>& present) {
  DeviceChoice choice;
  if (!request.devices.empty()) {
    choice.kind = DeviceChoice::Kind::Chosen;
    for (const std::string& named : request.devices) {
      // A named path that matches no present device is still chosen, with only its path filled in.
      DeviceIdentity identity{named, {}, {}, {}};
      const auto wide = Utf8ToWide(named);
      for (const auto& device : present) {
        if (wide && discovery::UpperCasePath(device.path) == discovery::UpperCasePath(*wide)) {
          identity = IdentityOf(device);
          identity.path = named;  // as the user wrote it
          break;
        }
      }
      choice.devices.push_back(std::move(identity));
    }
    return choice;
  }

  for (const auto& device : present) {
    DeviceIdentity identity = IdentityOf(device);
    if (!request.serial.empty() && identity.serial != request.serial) continue;
    choice.devices.push_back(std::move(identity));
  }
  // Two matches without `all` give Ambiguous, and both stay in the list.
  if (choice.devices.empty()) {
    choice.kind = DeviceChoice::Kind::None;
  } else if (choice.devices.size() == 1 || request.all) {
    choice.kind = DeviceChoice::Kind::Chosen;
  } else {
    choice.kind = DeviceChoice::Kind::Ambiguous;
  }
  return choice;
}

std::optional<discovery::UsbId> ParseUsbId(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto vid = ParseHex16(std::string_view(text).substr(0, colon));
  const auto pid = ParseHex16(std::string_view(text).substr(colon + 1));
  if (!vid || !pid) return std::nullopt;
  return discovery::UsbId{*vid, *pid};
}

}  // namespace velora::cli
