/*
 * Helper functions for the C interface's cases; they share one counter behind the simulated device
 * paths, and SetEnvironment changes the environment of the whole process.
 */
#include "tests/capi/CInterfaceSupport.h"

#include <atomic>
#include <cstdlib>

#include "tests/support/files/PackageBuilder.h"

namespace velora::test {

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::vector<std::uint8_t> OnePackage(std::size_t size) {
  return BuildPackage(SIM_DEFAULT_PRODUCT, {PatternSection(0x10000, 1, size)});
}

std::string FreshSimDevice(const std::string& settings) {
  // Atomic, so calls from several threads still get different serials.
  static std::atomic<int> next{0};
  std::string path = "sim:serial=CAPI-" + std::to_string(next++);
  if (!settings.empty()) path += "," + settings;
  return path;
}

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  // An empty value removes the variable here too, without a separate branch.
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

}  // namespace velora::test
