/*
 * Turns UTF-8 device and package paths into the wide strings an upgrade context takes, and creates
 * the context from them. Open converts and hands over to OpenWide, which checks lengths and
 * replaces the context held, so both ways in obey the same limit. ToContextDevicePath runs the
 * same two checks without creating anything.
 */
#include "cli/common/UpgradeContext.h"

#include "base/Utf8.h"

namespace velora::cli {
namespace {

// The length is judged by OpenWide, for paths given either way.
bool ToContextPath(const std::string& utf8, const char* what, std::wstring& wide,
                   std::string& error) {
  auto converted = base::Utf8ToWide(utf8);
  if (!converted) {
    error = std::string(what) + " path is not valid UTF-8: " + utf8;
    return false;
  }
  wide = std::move(*converted);
  return true;
}

// A path of exactly MAX_CONTEXT_PATH wide characters still fits, since the limit already leaves
// out the terminator.
bool FitsContext(const std::wstring& path, const char* what, std::string& error) {
  if (path.size() <= MAX_CONTEXT_PATH) return true;
  error = std::string(what) + " path has " + std::to_string(path.size()) + " characters; at most " +
          std::to_string(MAX_CONTEXT_PATH) + " are supported";
  return false;
}

}  // namespace

bool ToContextDevicePath(const std::string& devicePath, std::wstring& wide, std::string& error) {
  return ToContextPath(devicePath, "device", wide, error) && FitsContext(wide, "device", error);
}

bool UpgradeContext::Open(const std::string& devicePath, const std::string& packagePath,
                          UpgradeCallback callback, void* user, std::string& error) {
  std::wstring device;
  std::wstring package;
  // An empty path skips conversion and reaches the engine as null.
  if (!devicePath.empty() && !ToContextPath(devicePath, "device", device, error)) return false;
  if (!packagePath.empty() && !ToContextPath(packagePath, "package", package, error)) return false;
  return OpenWide(device, package, callback, user, error);
}

bool UpgradeContext::OpenWide(const std::wstring& devicePath, const std::wstring& packagePath,
                              UpgradeCallback callback, void* user, std::string& error) {
  if (!FitsContext(devicePath, "device", error) || !FitsContext(packagePath, "package", error))
    return false;
  // The old context is closed before the new one is made. If creation then fails, none is held,
  // whereas a path refused above leaves the old context in place.
  upgrade_CloseDevice(m_ctx);
  m_ctx = upgrade_OpenDevice(devicePath.empty() ? nullptr : devicePath.c_str(),
                             packagePath.empty() ? nullptr : packagePath.c_str(), callback, user);
  if (m_ctx == nullptr) {
    error = "cannot create an upgrade context (out of memory)";
    return false;
  }
  return true;
}

}  // namespace velora::cli
