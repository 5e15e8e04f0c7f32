/*
 * Turns argument text into paths and back, through wide text on Windows and byte for byte
 * elsewhere.
 */
#include "cli/common/ArgumentPaths.h"

#include "base/Utf8.h"

namespace velora::cli {

std::filesystem::path PathFromArgument(const std::string& argument) {
#ifdef _WIN32
  // Malformed UTF-8 falls through to the narrow-string constructor below.
  if (auto wide = base::Utf8ToWide(argument)) return std::filesystem::path(*wide);
#endif
  return std::filesystem::path(argument);
}

std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  return base::WideToUtf8ForDisplay(path.native());
#else
  return path.native();
#endif
}

}  // namespace velora::cli
