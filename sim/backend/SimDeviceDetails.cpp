/*
 * Builds a discovery entry from the text of a "sim:" path alone: the settings are parsed and
 * copied into the entry, and no simulated device is looked up or opened for it. A path that does
 * not parse yields no entry.
 */
#include "sim/backend/SimDeviceDetails.h"

#include <cstdint>
#include <cwchar>

#include "base/Utf8.h"
#include "sim/SimSettings.h"

namespace velora::sim {
namespace {

// FNV-1a over the upper-cased path: "sim:" and "SIM:" name the same device.
std::wstring SerialFromPath(std::wstring_view path) {
  // The 32-bit product wraps around, as FNV-1a requires.
  std::uint32_t hash = 2166136261u;
  for (const wchar_t c : discovery::UpperCasePath(path)) {
    hash = (hash ^ static_cast<std::uint32_t>(c)) * 16777619u;
  }
  // "SIM-", eight digits and the NUL take 13 of the 16 places.
  wchar_t text[16];
  std::swprintf(text, sizeof text / sizeof text[0], L"SIM-%08X", static_cast<unsigned>(hash));
  return text;
}

}  // namespace

std::optional<discovery::DeviceInterface> SimDeviceDetails(std::wstring_view path) {
  const std::optional<SimSettings> settings = ParseSimPath(path);
  if (!settings) return std::nullopt;
  discovery::DeviceInterface device;
  device.path.assign(path);
  device.id = {settings->vid, settings->pid};
  device.manufacturer.assign(SIM_MANUFACTURER);
  device.product = base::Utf8ToWide(settings->info1).value_or(L"");
  // With an empty product the description keeps the value a new DeviceInterface starts with.
  if (!device.product.empty()) device.description = device.product;
  device.serial = settings->serial.empty() ? SerialFromPath(path)
                                           : base::Utf8ToWide(settings->serial).value_or(L"");
  return device;
}

}  // namespace velora::sim
