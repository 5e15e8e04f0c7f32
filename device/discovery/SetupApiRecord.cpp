/*
 * Turns the raw texts of a device-setup record into a listing entry and merges matched USB devices
 * into a list of bootloader interfaces. DescribeInterface copies the plain texts, then derives the
 * socket from the location paths and the ids and serial from the interface path. AddMatchedDevices
 * compares those derived fields, so entries must be described before they are matched.
 */
#include "device/discovery/SetupApiRecord.h"

#include <algorithm>

namespace velora::discovery {
namespace {

// Takes exactly four hex digits of either case, so the value cannot overflow 16 bits: "1209"
// builds up as 0x1, 0x12, 0x120, 0x1209.
std::optional<std::uint16_t> HexField(std::wstring_view text) {
  if (text.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  for (wchar_t c : text) {
    int digit = -1;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
    if (digit < 0) return std::nullopt;
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

// Location paths are ASCII; anything else is not one.
bool IsAscii(std::wstring_view text) {
  return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c > 0 && c < 0x80; });
}

// The prefix must be followed by the end or a '#', so "USB(2)" covers "USB(2)#USB(1)" but no text
// that merely starts alike.
bool InSocket(const std::string& socket, const std::string& below) {
  if (socket.empty() || below.size() < socket.size()) return false;
  return UpperCasePath(std::wstring(below.begin(), below.begin() + socket.size())) ==
             UpperCasePath(std::wstring(socket.begin(), socket.end())) &&
         (below.size() == socket.size() || below[socket.size()] == '#');
}

}  // namespace

DeviceInterface DescribeInterface(const SetupApiRecord& record) {
  DeviceInterface device;
  device.path = record.interfacePath;
  device.description = record.description;
  device.manufacturer = record.manufacturer;
  device.product = record.busReportedDescription;
  device.socket = SocketOfLocationPaths(record.locationPaths);
  ReadUsbDetailsFromPath(device);
  return device;
}

std::string SocketOfLocationPaths(std::wstring_view locationPaths) {
  const std::wstring_view first = locationPaths.substr(0, locationPaths.find(L'\0'));
  if (!IsAscii(first)) return {};
  return std::string(first.begin(), first.end());
}

void ReadUsbDetailsFromPath(DeviceInterface& device) {
  // \\?\USB#VID_xxxx&PID_xxxx[&MI_xx]#<instance>#{class}: '#' separates the parts.
  const std::wstring upper = UpperCasePath(device.path);
  const std::size_t vidAt = upper.find(L"VID_");
  const std::size_t pidAt = upper.find(L"&PID_");
  // "VID_" and its four digits take 8 characters, so an id at offset 8 needs "&PID_" at 16.
  if (vidAt == std::wstring::npos || pidAt != vidAt + 8) return;
  const auto vid = HexField(std::wstring_view(upper).substr(vidAt + 4, 4));
  const auto pid = HexField(std::wstring_view(upper).substr(pidAt + 5, 4));
  if (!vid || !pid) return;
  device.id = {*vid, *pid};
  // The instance part is the serial number for a device that has one; Windows makes up an id
  // with '&' in it for a device without (or for an interface of a composite device).
  const std::size_t instanceAt = device.path.find(L'#', pidAt);
  if (instanceAt == std::wstring::npos) return;
  const std::size_t instanceEnd = device.path.find(L'#', instanceAt + 1);
  if (instanceEnd == std::wstring::npos) return;
  // Cut from the original path, not the upper-cased copy, so the serial keeps its case; the
  // offsets carry over only while UpperCasePath preserves the length.
  const std::wstring instance = device.path.substr(instanceAt + 1, instanceEnd - instanceAt - 1);
  if (!instance.empty() && instance.find(L'&') == std::wstring::npos) device.serial = instance;
}

void AddMatchedDevices(const std::vector<DeviceInterface>& usbDevices,
                       const std::vector<UsbId>& match, std::vector<DeviceInterface>& listed) {
  // Fixed before the loop so that devices appended below are not compared with each other: two
  // matched devices of one id are both listed.
  const std::size_t bootloaders = listed.size();
  for (const DeviceInterface& device : usbDevices) {
    if (std::find(match.begin(), match.end(), device.id) == match.end()) continue;
    const auto standsFor = [&](const DeviceInterface& bootloader) {
      if (!(bootloader.id == device.id)) return false;
      if (!device.socket.empty() && !bootloader.socket.empty()) {
        return InSocket(device.socket, bootloader.socket);
      }
      // With a socket missing on either side the serials decide; two empty serials are equal, so
      // the device then counts as listed.
      return UpperCasePath(bootloader.serial) == UpperCasePath(device.serial);
    };
    if (std::any_of(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(bootloaders),
                    standsFor)) {
      continue;
    }
    listed.push_back(device);
  }
}

}  // namespace velora::discovery
