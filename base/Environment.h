// Environment variables as UTF-8 text. On Windows the value is read as UTF-16: the narrow
// form arrives in the ANSI code page, which loses every character it cannot show. Elsewhere
// the bytes are taken as they are.
#pragma once

#include <optional>
#include <string>

namespace velora::base {

// The value of `name` (ASCII), or none when it is not set.
std::optional<std::string> EnvironmentText(const char* name);

}  // namespace velora::base
