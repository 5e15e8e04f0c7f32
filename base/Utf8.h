// Conversions between UTF-8 and wide text (UTF-16 where wchar_t has 16 bits, as on Windows;
// UTF-32 elsewhere).
//
// Error policy: conversions are exact or fail. Malformed input (stray or overlong UTF-8,
// unpaired surrogates, values past U+10FFFF) gives an empty optional and never a guessed
// text, because a path that converts to something else opens another file. Only text that a
// person reads and nothing acts on may be converted with replacement (WideToUtf8ForDisplay).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velora::base {

std::optional<std::wstring> Utf8ToWide(std::string_view utf8);

std::optional<std::string> WideToUtf8(std::wstring_view wide);

// As WideToUtf8, but each unpaired surrogate and each value past U+10FFFF becomes U+FFFD.
std::string WideToUtf8ForDisplay(std::wstring_view wide);

}  // namespace velora::base
