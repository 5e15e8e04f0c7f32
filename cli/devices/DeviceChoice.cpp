#include "cli/devices/DeviceChoice.h"

#include <algorithm>
#include <charconv>

#include "base/Utf8.h"
#include "sim/SimSettings.h"
#include "sim/backend/SimDeviceDetails.h"
#include "station/DeviceKey.h"

namespace velora::cli {
namespace {

std::optional<std::uint16_t> ParseHex16(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A name given to --device stands for a present device when it is the device's path or the
// name of its socket (where the path does not name one), without regard to case.
bool Names(const std::wstring& named, const discovery::DeviceInterface& device) {
  const std::wstring upper = station::DeviceKey(named);
  if (station::DeviceKey(device.path) == upper) return true;
  return !device.socket.empty() &&
         station::DeviceKey(std::wstring(device.socket.begin(), device.socket.end())) == upper;
}

}  // namespace

DeviceChoice ChooseDevices(const ChoiceRequest& request,
                           const std::vector<discovery::DeviceInterface>& present) {
  DeviceChoice choice;
  if (!request.devices.empty()) {
    choice.kind = DeviceChoice::Kind::Chosen;
    for (const std::string& named : request.devices) {
      DeviceIdentity identity{named, {}, {}, {}};
      const auto wide = base::Utf8ToWide(named);
      // A simulated device not listed names itself: its settings hold its serial and id.
      if (wide && sim::IsSimPath(*wide)) {
        if (const auto details = sim::SimDeviceDetails(*wide)) {
          identity = IdentityOf(*details);
          identity.path = named;
        }
      }
      for (const auto& device : present) {
        if (wide && Names(*wide, device)) {
          identity = IdentityOf(device);
          // A path stays as the user wrote it; a socket's name stands for the device's path.
          if (station::DeviceKey(device.path) == station::DeviceKey(*wide)) {
            identity.path = named;
          }
          break;
        }
      }
      // The same device named twice (or by path and by socket) is one device: two runs on
      // one board at once would fight over it.
      const auto same = [&](const DeviceIdentity& chosen) {
        const auto a = base::Utf8ToWide(chosen.path);
        const auto b = base::Utf8ToWide(identity.path);
        return a && b ? station::DeviceKey(*a) == station::DeviceKey(*b)
                      : chosen.path == identity.path;
      };
      if (std::none_of(choice.devices.begin(), choice.devices.end(), same)) {
        choice.devices.push_back(std::move(identity));
      }
    }
    return choice;
  }

  for (const auto& device : present) {
    DeviceIdentity identity = IdentityOf(device);
    if (!request.serial.empty() && !SameSerial(identity.serial, request.serial)) continue;
    choice.devices.push_back(std::move(identity));
  }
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
