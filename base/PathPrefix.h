// The one test of a device path's prefix ("sim:", "usb:"), used wherever a path is routed.
// Device-interface paths are case-insensitive on Windows and the dialog's device list keeps
// them upper-cased, so the prefix is compared with ASCII letters folded: "SIM:x" is "sim:x".
#pragma once

#include <string_view>

namespace velora::base {

template <typename Char>
constexpr Char FoldAsciiCase(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

// True when `path` starts with `prefix`, ASCII letters compared without regard to case.
template <typename Char>
constexpr bool HasPathPrefix(std::basic_string_view<Char> path,
                             std::basic_string_view<Char> prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (FoldAsciiCase(path[i]) != FoldAsciiCase(prefix[i])) return false;
  }
  return true;
}

constexpr bool HasPathPrefix(std::wstring_view path, std::wstring_view prefix) {
  return HasPathPrefix<wchar_t>(path, prefix);
}
constexpr bool HasPathPrefix(std::string_view path, std::string_view prefix) {
  return HasPathPrefix<char>(path, prefix);
}

}  // namespace velora::base
