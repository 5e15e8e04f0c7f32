// Wide text to UTF-8 and file access by wide path for the simulator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::sim {

// UTF-8 form of a wide string (UTF-16 where wchar_t is 16-bit, UTF-32 elsewhere). Empty when
// the text holds an unpaired surrogate or a value beyond Unicode.
std::optional<std::string> WideToUtf8(std::wstring_view text);

// Opens a file by wide path; `mode` as for fopen ("rb", "wb", "ab").
std::FILE* OpenFile(const std::wstring& path, const char* mode);

// Whole contents of a file. Empty optional when the file exists but cannot be read; an empty
// vector with `exists` false when there is no such file.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::wstring& path, bool* exists);

// Replaces the file's contents; false when it could not be written completely.
bool WriteWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes);

// Appends `line` and a newline; false when it could not be written.
bool AppendLine(const std::wstring& path, std::string_view line);

}  // namespace velora::sim
