/*
 * Copies a variable's value into a string the caller owns; a variable set to nothing on POSIX
 * gives an empty string, not none.
 */
#include "base/Environment.h"

#include <cstdlib>

#include "base/Utf8.h"

namespace velora::base {

std::optional<std::string> EnvironmentText(const char* name) {
#ifdef _WIN32
  // Widening char by char holds only for ASCII names.
  const std::wstring wideName(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wideName.c_str());
  if (value == nullptr) return std::nullopt;
  return WideToUtf8ForDisplay(value);
#else
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

}  // namespace velora::base
