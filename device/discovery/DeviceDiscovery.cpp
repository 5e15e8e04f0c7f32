/*
 * Upper-cases interface paths without consulting the locale.
 */
#include "device/discovery/DeviceDiscovery.h"

namespace velora::discovery {

std::wstring UpperCasePath(std::wstring_view path) {
  std::wstring upper(path);
  for (wchar_t& c : upper) {
    // L'c' has offset 2 from L'a', giving L'C'; L'é' is outside the range and stays.
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return upper;
}

}  // namespace velora::discovery
