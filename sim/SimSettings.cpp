/*
 * Turns a simulator path, a prefix followed by comma-separated key=value items, into settings.
 * ParseSimPath splits the items and rejects repeated keys, and ApplySetting picks the field and
 * limit for each key and leaves conversion to the small Store helpers. One bad item rejects the
 * whole path, so a mistyped setting is not silently replaced by its default.
 */
#include "sim/SimSettings.h"

#include <set>

#include "base/Numbers.h"
#include "base/PathPrefix.h"
#include "base/Utf8.h"

namespace velora::sim {
namespace {

// Device-interface paths are case-insensitive on Windows, and the dialog's device list keeps
// them in upper case: the keys are compared without regard to case, as the prefix is.
std::wstring LowerAscii(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) {
    // Changes A to Z only, so the result does not depend on the locale.
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return lower;
}

std::optional<std::string> ParseText(std::wstring_view value, std::size_t maxBytes) {
  std::optional<std::string> text = base::WideToUtf8(value);
  // The limit counts UTF-8 bytes, not characters: an é uses two of them.
  if (!text || text->size() > maxBytes) return std::nullopt;
  // The texts go into NUL-terminated fields, where an embedded NUL would end them early.
  if (text->find('\0') != std::string::npos) return std::nullopt;
  return text;
}

// The cast can lose bits, so `max` must fit the type of the field. On failure the field keeps its
// default.
template <typename T>
bool Store(std::wstring_view value, std::uint32_t max, T& field) {
  const std::optional<std::uint32_t> number = base::ParseU32(value, max);
  if (!number) return false;
  field = static_cast<T>(*number);
  return true;
}

bool StoreText(std::wstring_view value, std::size_t maxBytes, std::string& field) {
  std::optional<std::string> text = ParseText(value, maxBytes);
  if (!text) return false;
  field = std::move(*text);
  return true;
}

bool StoreFileName(std::wstring_view value, std::wstring& field) {
  // An empty path elsewhere means that no file is configured, so an empty value is refused here
  // and not taken as that.
  if (value.empty() || !base::WideToUtf8(value)) return false;
  field.assign(value);
  return true;
}

// "REQUEST" or "REQUEST:N" (N from 1): the nth control request with that bRequest.
bool StoreFault(std::wstring_view value, FaultKind kind, std::vector<Fault>& faults) {
  // Without a colon, substr(0, npos) takes the whole value and nth stays 1. "3" means the first
  // request 3, "3:2" the second, and "3:0" is refused because counting starts at 1.
  const std::size_t colon = value.find(L':');
  const std::optional<std::uint32_t> request = base::ParseU32(value.substr(0, colon), 0xFF);
  std::optional<std::uint32_t> nth = 1;
  if (colon != std::wstring_view::npos) nth = base::ParseU32(value.substr(colon + 1), 0xFFFFFFFFu);
  if (!request || !nth || *nth == 0) return false;
  faults.push_back({kind, static_cast<int>(*request), *nth});
  return true;
}

bool ApplySetting(std::wstring_view key, std::wstring_view value, SimSettings& settings) {
  constexpr std::uint32_t U32 = 0xFFFFFFFFu;
  // Gives 4194303, and 4194303 * 1024 = 4294966272 still fits.
  constexpr std::uint32_t MAX_BLOCK_KIB = U32 / 1024;  // block bytes must fit 32 bits
  if (key == L"product") return Store(value, U32, settings.productId);
  if (key == L"block1") return Store(value, MAX_BLOCK_KIB, settings.blockKiB1);
  if (key == L"block2") return Store(value, MAX_BLOCK_KIB, settings.blockKiB2);
  if (key == L"info1") return StoreText(value, SIM_INFO1_MAX, settings.info1);
  if (key == L"info2") return StoreText(value, SIM_INFO2_MAX, settings.info2);
  if (key == L"app") return StoreText(value, SIM_APP_MAX, settings.appText);
  if (key == L"odm") return Store(value, 0xFF, settings.odm);
  if (key == L"image1") return StoreFileName(value, settings.image1);
  if (key == L"image2") return StoreFileName(value, settings.image2);
  if (key == L"log") return StoreFileName(value, settings.logFile);
  if (key == L"configs") return Store(value, 0xFF, settings.configs);
  if (key == L"erase_delay_us") return Store(value, U32, settings.eraseDelayUs);
  if (key == L"write_delay_us") return Store(value, U32, settings.writeDelayUs);
  // Unlike the other texts, the serial may not be empty.
  if (key == L"serial") return !value.empty() && StoreText(value, SIM_SERIAL_MAX, settings.serial);
  if (key == L"vid") return Store(value, 0xFFFF, settings.vid);
  if (key == L"pid") return Store(value, 0xFFFF, settings.pid);
  if (key == L"stall") return StoreFault(value, FaultKind::RefuseTransfer, settings.faults);
  if (key == L"timeout") return StoreFault(value, FaultKind::TimeOut, settings.faults);
  if (key == L"short") return StoreFault(value, FaultKind::ShortReply, settings.faults);
  if (key == L"badstatus") return StoreFault(value, FaultKind::BadStatus, settings.faults);
  if (key == L"unplug") {
    std::uint32_t after = 0;
    if (!Store(value, U32, after)) return false;
    settings.unplugAfter = after;
    return true;
  }
  // An unknown key counts as an error, so a new setting must be added above before a path can use
  // it.
  return false;
}

}  // namespace

bool IsSimPath(std::wstring_view path) {
  return base::HasPathPrefix(path, SIM_PATH_PREFIX);
}

std::optional<SimSettings> ParseSimPath(std::wstring_view path) {
  if (!IsSimPath(path)) return std::nullopt;
  path.remove_prefix(SIM_PATH_PREFIX.size());
  SimSettings settings;
  // The prefix alone is valid and gives a device with default settings. This needs its own exit,
  // as the loop would refuse the empty item.
  if (path.empty()) return settings;

  std::set<std::wstring> seen;
  for (;;) {
    const std::size_t comma = path.find(L',');
    const std::wstring_view item = path.substr(0, comma);
    const std::size_t equals = item.find(L'=');
    // Refuses an item without '=' or with an empty key. A trailing comma leaves an empty last item
    // and so fails here too. The first '=' separates, so a value may contain more of them, but not
    // a comma.
    if (equals == std::wstring_view::npos || equals == 0) return std::nullopt;
    const std::wstring key = LowerAscii(item.substr(0, equals));
    // Keys are compared in lower case, so "VID=1,vid=2" is refused. It also means that each fault
    // key can appear once per path.
    if (!seen.insert(key).second) return std::nullopt;
    if (!ApplySetting(key, item.substr(equals + 1), settings)) return std::nullopt;
    if (comma == std::wstring_view::npos) break;
    path.remove_prefix(comma + 1);
  }
  return settings;
}

}  // namespace velora::sim
