/*
 * Turns the text of a "usb:" path into bus, port chain and interface number, and back again.
 * Parsing works on a string view that shrinks from the front: each helper removes what it
 * recognised, and the path counts as whole only when nothing is left. Formatting puts the prefix
 * and the interface number around the chain text. Letter case in the prefix and leading zeros are
 * lost on the way through, so "USB:01-4:0" comes back as "usb:1-4:0".
 */
#include "device/usb/UsbPath.h"

#include "base/PathPrefix.h"

namespace velora::usb {
namespace {

// A decimal number of at most three digits in [min, 255], consumed from the front of `text`.
std::optional<std::uint8_t> TakeNumber(std::wstring_view& text, unsigned min) {
  std::size_t digits = 0;
  unsigned value = 0;
  while (digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9') {
    // Refusing a fourth digit keeps `value` at 999 or below, so it cannot wrap. It also makes
    // "0001" malformed, while "001" still reads as 1.
    if (digits == 3) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[digits] - L'0');
    ++digits;
  }
  if (digits == 0 || value < min || value > 255) return std::nullopt;
  text.remove_prefix(digits);
  return static_cast<std::uint8_t>(value);
}

bool TakeChar(std::wstring_view& text, wchar_t c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<UsbPath> ParseUsbPath(std::wstring_view text) {
  if (!base::HasPathPrefix(text, USB_PATH_PREFIX)) return std::nullopt;
  text.remove_prefix(USB_PATH_PREFIX.size());

  UsbPath path;
  const std::optional<std::uint8_t> bus = TakeNumber(text, 1);
  if (!bus || !TakeChar(text, L'-')) return std::nullopt;
  path.bus = *bus;
  do {
    const std::optional<std::uint8_t> port = TakeNumber(text, 1);
    // Tested before the push, so a seventh port is stored and an eighth refuses the path.
    if (!port || path.ports.size() == USB_MAX_PORT_DEPTH) return std::nullopt;
    path.ports.push_back(*port);
  } while (TakeChar(text, L'.'));
  if (!TakeChar(text, L':')) return std::nullopt;
  const std::optional<std::uint8_t> interfaceNumber = TakeNumber(text, 0);
  // Leftover text refuses the path: "usb:1-4:0x" stops here with "x" remaining.
  if (!interfaceNumber || !text.empty()) return std::nullopt;
  path.interfaceNumber = *interfaceNumber;
  return path;
}

std::string PortChainText(std::uint8_t bus, const std::vector<std::uint8_t>& ports) {
  std::string text = std::to_string(bus);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    text += i == 0 ? '-' : '.';
    text += std::to_string(ports[i]);
  }
  return text;
}

std::wstring FormatUsbPath(const UsbPath& path) {
  const std::string chain = PortChainText(path.bus, path.ports);
  std::wstring text(USB_PATH_PREFIX);
  text.append(chain.begin(), chain.end());
  text += L':';
  text += std::to_wstring(path.interfaceNumber);
  return text;
}

}  // namespace velora::usb
