/*
 * Renders discovered devices for people and for programs, and compares two listings. FieldsOf
 * makes the printable form that DeviceTable lays out in columns. DeviceToJson borrows only the id
 * from it and converts the other texts directly, so the JSON does not carry the changes made for
 * display. CompareListings identifies a device by the key of its path alone.
 */
#include "cli/devices/DeviceListing.h"

#include <algorithm>
#include <cstdio>

#include "base/Utf8.h"
#include "cli/devices/DeviceText.h"
#include "station/DeviceKey.h"

namespace velora::cli {
namespace {

std::string Printable(const std::wstring& text) {
  const std::string utf8 = base::WideToUtf8ForDisplay(text);
  return PrintableDeviceText(utf8.data(), utf8.size());
}

// Paths are compared by key, so two spellings with the same key count as one device.
bool SamePath(const discovery::DeviceInterface& a, const discovery::DeviceInterface& b) {
  return station::DeviceKey(a.path) == station::DeviceKey(b.path);
}

}  // namespace

std::string UsbIdText(const discovery::UsbId& id) {
  // Four digits, a colon, four digits and the terminator take 10 of the 16 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", static_cast<unsigned>(id.vid),
                static_cast<unsigned>(id.pid));
  return text;
}

DeviceFields FieldsOf(const discovery::DeviceInterface& device) {
  DeviceFields fields;
  fields.path = Printable(device.path);
  fields.id = UsbIdText(device.id);
  fields.manufacturer = Printable(device.manufacturer);
  fields.product = Printable(device.product);
  fields.serial = Printable(device.serial);
  fields.socket = Printable(std::wstring(device.socket.begin(), device.socket.end()));
  // Interface 0 is a real number and prints as "0"; a negative one means unknown and leaves the
  // field empty.
  if (device.interfaceNumber >= 0) fields.interfaceNumber = std::to_string(device.interfaceNumber);
  return fields;
}

std::string DeviceTable(const std::vector<discovery::DeviceInterface>& devices, bool header) {
  // One device with a socket name is enough to add the column to every row; the others then get an
  // empty cell.
  const bool sockets = std::any_of(devices.begin(), devices.end(),
                                   [](const auto& device) { return !device.socket.empty(); });
  std::vector<std::vector<std::string>> rows;
  if (header) {
    rows.push_back({"PATH", "ID", "MANUFACTURER", "PRODUCT", "SERIAL"});
    if (sockets) rows.back().push_back("SOCKET");
  }
  for (const discovery::DeviceInterface& device : devices) {
    const DeviceFields f = FieldsOf(device);
    rows.push_back({f.path, f.id, f.manufacturer, f.product, f.serial});
    if (sockets) rows.back().push_back(f.socket);
  }
  // Six is the widest row, with SOCKET; in rows of five the last width stays 0 and unused.
  std::vector<std::size_t> widths(6, 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Cells are padded to the column width plus a gap of two: "ID" above "1209:0001" gets 9 - 2
      // + 2 = 9 spaces. Empty cells at the end leave blanks, which are stripped next.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + "\n";
  }
  return table;
}

Json DeviceToJson(const discovery::DeviceInterface& device) {
  const DeviceFields f = FieldsOf(device);
  Json json;
  json["path"] = base::WideToUtf8ForDisplay(device.path);
  // In "1209:0001" the vendor is characters 0 to 3 and the product 4 to 7 after the colon at 4,
  // hence the start at 5.
  json["vid"] = f.id.substr(0, 4);
  json["pid"] = f.id.substr(5, 4);
  json["manufacturer"] = base::WideToUtf8ForDisplay(device.manufacturer);
  json["product"] = base::WideToUtf8ForDisplay(device.product);
  json["serial"] = base::WideToUtf8ForDisplay(device.serial);
  json["interface"] = device.interfaceNumber >= 0 ? Json(device.interfaceNumber) : Json(nullptr);
  json["socket"] = device.socket.empty() ? Json(nullptr) : Json(device.socket);
  return json;
}

ListingChange CompareListings(const std::vector<discovery::DeviceInterface>& before,
                              const std::vector<discovery::DeviceInterface>& now) {
  ListingChange change;
  // Order does not matter, as each device is sought in the whole other list. Before A, B and now
  // B, C gives C arrived and A removed; other fields changing at the same path give neither.
  for (const discovery::DeviceInterface& device : now) {
    const auto same = [&](const discovery::DeviceInterface& other) {
      return SamePath(device, other);
    };
    if (std::none_of(before.begin(), before.end(), same)) change.arrived.push_back(device);
  }
  for (const discovery::DeviceInterface& device : before) {
    const auto same = [&](const discovery::DeviceInterface& other) {
      return SamePath(device, other);
    };
    if (std::none_of(now.begin(), now.end(), same)) change.removed.push_back(device);
  }
  return change;
}

}  // namespace velora::cli
