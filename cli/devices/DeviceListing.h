// How the command line shows discovered devices: VID:PID text, a table, a JSON object, and the
// differences between two listings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/discovery/DeviceDiscovery.h"
#include "station/Json.h"

namespace velora::cli {

// "1209:0001": four lower-case hex digits each.
std::string UsbIdText(const discovery::UsbId& id);

// The device's fields for people: device texts made printable (see DeviceText.h).
struct DeviceFields {
  std::string path;
  std::string id;
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::string interfaceNumber;  // empty when unknown
  std::string socket;           // empty where the path names the socket
};
DeviceFields FieldsOf(const discovery::DeviceInterface& device);

// Rows of a table with a header (PATH, ID, MANUFACTURER, PRODUCT, SERIAL, and SOCKET when a
// device has a socket name apart from its path), columns padded.
std::string DeviceTable(const std::vector<discovery::DeviceInterface>& devices, bool header);

// {"path", "vid", "pid", "manufacturer", "product", "serial", "interface", "socket"}: vid and
// pid as four lower-case hex digits, interface a number or null when unknown, socket null
// where the path names the socket.
Json DeviceToJson(const discovery::DeviceInterface& device);

// Devices of `now` whose path `before` lacks, and paths of `before` that `now` lacks.
struct ListingChange {
  std::vector<discovery::DeviceInterface> arrived;
  std::vector<discovery::DeviceInterface> removed;
};
ListingChange CompareListings(const std::vector<discovery::DeviceInterface>& before,
                              const std::vector<discovery::DeviceInterface>& now);

}  // namespace velora::cli
