// The simulated device's files, reached by wide path: the image files that persist its flash
// and the request log. Errors come back as one sentence naming the path and the reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::sim {

// Opens a file by wide path; `mode` as for fopen ("rb", "r+b", "ab").
std::FILE* OpenFile(const std::wstring& path, const char* mode);

struct ImageRead {
  bool exists = false;  // false: no such file, `bytes` empty
  std::vector<std::uint8_t> bytes;
  std::string error;  // non-empty when the file cannot be used
};

// Reads an image of at most `maxSize` bytes. The size and the kind of file are checked before
// anything is read: a device node or a FIFO is refused, and nothing past the limit is read.
ImageRead ReadImageFile(const std::wstring& path, std::uint64_t maxSize);

// Empty when `path` can be saved later: an existing file must be a writable regular file,
// and its folder must take a new file (the save goes through one). Else the reason.
std::string CheckImageWritable(const std::wstring& path);

// Replaces the file's contents as one step: the bytes go to a temporary file in the same
// folder, which is flushed to the disk and renamed over `path`. Whatever interrupts it, the
// file holds either the old or the new contents. Empty on success, else the reason.
std::string ReplaceFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes);

// Empty when lines can be appended to `path` (the file is made when missing), else the reason.
std::string CheckLogWritable(const std::wstring& path);

// Appends `line` and a newline. Empty on success, else the reason.
std::string AppendLine(const std::wstring& path, std::string_view line);

// The path for messages (UTF-8).
std::string DisplayPath(const std::wstring& path);

}  // namespace velora::sim
