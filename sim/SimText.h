// Wide text to UTF-8 for the simulator's settings, file names and messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velora::sim {

// UTF-8 form of a wide string (UTF-16 where wchar_t is 16-bit, UTF-32 elsewhere). Empty when
// the text holds an unpaired surrogate or a value beyond Unicode.
std::optional<std::string> WideToUtf8(std::wstring_view text);

// Wide form of UTF-8 text. Empty when the bytes are not well-formed UTF-8 (overlong forms and
// surrogates included).
std::optional<std::wstring> Utf8ToWide(std::string_view text);

}  // namespace velora::sim
