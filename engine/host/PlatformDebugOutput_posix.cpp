#include "engine/host/PlatformDebugOutput.h"

namespace velora::host {

// No system-wide debug channel here: lines reach only the installed sink.
void PlatformDebugOutput(const wchar_t*) {}

}  // namespace velora::host
