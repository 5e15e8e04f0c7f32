// Diagnostic lines of the run and of the write command: wide text, each ending in "\n".
// On Windows they go to the debugger output (OutputDebugStringW); elsewhere they are dropped
// unless a front end installs a sink (velora --verbose does). Tests install a sink to read them.
#pragma once

#include <functional>

namespace velora::host {

using DiagnosticSink = std::function<void(const wchar_t* line)>;

// Writes one line to the platform's debug output and to the installed sink, if any.
void DebugLine(const wchar_t* line);

// Installs (or with an empty function removes) the sink. Not to be changed during a run.
void SetDiagnosticSink(DiagnosticSink sink);

}  // namespace velora::host
