/*
 * Explains why a simulated device path is refused. The whole path is parsed first, and when that
 * succeeds there is nothing to report. Otherwise the comma-separated settings are taken from left
 * to right, and the first one that is empty, lacks '=', repeats a key or fails to parse alone is
 * put into a sentence.
 */
#include "cli/devices/SimPathCheck.h"

#include <algorithm>
#include <cwctype>
#include <set>
#include <string_view>

#include "base/Utf8.h"
#include "sim/SimSettings.h"

namespace velora::cli {
namespace {

// Folds ASCII letters only; other characters stay as they are, so the result for them does not
// depend on the locale.
std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](wchar_t c) { return c < 0x80 ? static_cast<wchar_t>(std::towlower(c)) : c; });
  return lower;
}

}  // namespace

std::optional<std::string> SimSettingProblem(const std::string& devicePath) {
  const auto wide = base::Utf8ToWide(devicePath);
  if (!wide || !sim::IsSimPath(*wide) || sim::ParseSimPath(*wide)) return std::nullopt;

  // Each setting alone, so that the one at fault can be named.
  const std::wstring_view settings = std::wstring_view(*wide).substr(4);
  std::set<std::wstring> seen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = settings.find(L',', start);
    // For the last setting npos is passed on as the count, which takes the rest of the text. After
    // a trailing comma, as in "a=1,", start equals the size and the item comes out empty, which
    // the next check reports.
    const std::wstring_view item =
        settings.substr(start, comma == std::wstring_view::npos ? comma : comma - start);
    const std::size_t equals = item.find(L'=');
    if (item.empty())
      return "the simulated device's settings hold an empty setting (two commas, or a comma at the "
             "end)";
    if (equals == std::wstring_view::npos) {
      return "the simulated device's setting '" + base::WideToUtf8ForDisplay(item) +
             "' has no '=' (settings are key=value)";
    }
    // Keys are compared without regard to ASCII case: in "A=1,a=2" the second insert fails and the
    // message shows the key as 'a'.
    const std::wstring key = Lower(item.substr(0, equals));
    if (!seen.insert(key).second) {
      return "the simulated device's setting '" + base::WideToUtf8ForDisplay(key) +
             "' is given more than once";
    }
    if (!sim::ParseSimPath(L"sim:" + std::wstring(item))) {
      return "the simulated device's setting '" +
             base::WideToUtf8ForDisplay(item.substr(0, equals)) + "' is not accepted (key '" +
             base::WideToUtf8ForDisplay(item.substr(0, equals)) + "' with value '" +
             base::WideToUtf8ForDisplay(item.substr(equals + 1)) +
             "'): the key is unknown, or the value is malformed, out of range or too long";
    }
    if (comma == std::wstring_view::npos) break;
    start = comma + 1;
  }
  // Reached when each setting parses alone but the path as a whole does not, so no single one can
  // be named.
  return "the simulated device's settings are malformed";
}

}  // namespace velora::cli
