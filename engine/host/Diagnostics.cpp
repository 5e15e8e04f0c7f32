/*
 * Passes each line to the platform's debug output first, then to one process-wide sink, which is
 * empty until SetDiagnosticSink fills it.
 */
#include "engine/host/Diagnostics.h"

#include <utility>

#include "engine/host/PlatformDebugOutput.h"

namespace velora::host {
namespace {

DiagnosticSink& Sink() {
  static DiagnosticSink sink;
  return sink;
}

}  // namespace

void DebugLine(const wchar_t* line) {
  PlatformDebugOutput(line);
  if (DiagnosticSink& sink = Sink()) sink(line);
}

void SetDiagnosticSink(DiagnosticSink sink) {
  Sink() = std::move(sink);
}

}  // namespace velora::host
