#include "engine/host/PlatformDebugOutput.h"

#include <windows.h>

namespace velora::host {

void PlatformDebugOutput(const wchar_t* line) { OutputDebugStringW(line); }

}  // namespace velora::host
