#include "sim/SimText.h"

#include <cerrno>
#include <memory>

namespace velora::sim {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::optional<std::string> WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      code &= 0xFFFF;
      if (code >= 0xD800 && code <= 0xDBFF) {
        if (i + 1 >= text.size()) return std::nullopt;
        const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else if (code >= 0xDC00 && code <= 0xDFFF) {
        return std::nullopt;
      }
    } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return std::nullopt;
    }
    AppendUtf8(out, code);
  }
  return out;
}

std::FILE* OpenFile(const std::wstring& path, const char* mode) {
#ifdef _WIN32
  std::wstring wideMode;
  for (const char* c = mode; *c != '\0'; ++c) wideMode += static_cast<wchar_t>(*c);
  return _wfopen(path.c_str(), wideMode.c_str());
#else
  const std::optional<std::string> narrow = WideToUtf8(path);
  if (!narrow) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(narrow->c_str(), mode);
#endif
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::wstring& path, bool* exists) {
  *exists = false;
  errno = 0;
  FilePtr file(OpenFile(path, "rb"));
  if (!file) {
    if (errno == ENOENT) return std::vector<std::uint8_t>{};
    return std::nullopt;
  }
  *exists = true;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

bool WriteWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* raw = OpenFile(path, "wb");
  if (raw == nullptr) return false;
  const bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), raw) == bytes.size();
  return (std::fclose(raw) == 0) && wrote;
}

bool AppendLine(const std::wstring& path, std::string_view line) {
  std::FILE* raw = OpenFile(path, "ab");
  if (raw == nullptr) return false;
  const bool wrote = std::fwrite(line.data(), 1, line.size(), raw) == line.size() &&
                     std::fputc('\n', raw) != EOF;
  return (std::fclose(raw) == 0) && wrote;
}

}  // namespace velora::sim
