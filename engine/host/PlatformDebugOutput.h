// The platform's debug output: the debugger's output window on Windows, nothing elsewhere.
#pragma once

namespace velora::host {

void PlatformDebugOutput(const wchar_t* line);

}  // namespace velora::host
