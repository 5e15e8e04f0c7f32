// Conversions between the command line's UTF-8 and the engine's wide-character paths and
// diagnostic lines. wchar_t holds UTF-32 on Linux and UTF-16 on Windows; both are handled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velora::cli {

// Decodes UTF-8; empty optional for malformed input (overlong forms, surrogates, stray bytes).
std::optional<std::wstring> Utf8ToWide(std::string_view utf8);

// Encodes wide text as UTF-8; unpaired surrogates and values past U+10FFFF become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// The file-system path for a command-line argument: its bytes on POSIX (names need not be
// UTF-8 there), its UTF-8 text on Windows (where arguments arrive as UTF-16).
std::filesystem::path PathFromArgument(const std::string& argument);

// A path as UTF-8 text for messages (never throws for characters outside the code page).
std::string PathText(const std::filesystem::path& path);

}  // namespace velora::cli
