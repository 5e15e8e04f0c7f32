// What a person is told about a finished run: the texts of the final events, the same in the
// Windows program's message box and in the command line's output.
#pragma once

#include <cstdint>

namespace velora {

// "upgrade ok", "open file fail!", "open device fail!", "erase flash fail!" or
// "write flash fail!" for the final events (UPGRADE_MSG_OK and the four errors); null for any
// other value, progress included.
const char* UpgradeResultText(std::int32_t event);
const wchar_t* UpgradeResultTextWide(std::int32_t event);

}  // namespace velora
