/*
 * Opens C streams by file-system path on either platform and puts errno values into words, with a
 * fixed text for 0.
 */
#include "cli/common/StdioFile.h"

#include <cstring>

namespace velora::cli {

std::FILE* OpenPath(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return ::_wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::string SystemError(int err) {
  return err != 0 ? std::strerror(err) : "unknown error";
}

}  // namespace velora::cli
