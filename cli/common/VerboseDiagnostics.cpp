/*
 * Sends the engine's diagnostic lines and driver failures to stderr between construction and
 * destruction. With m_on false neither end touches the hooks. The destructor clears them and does
 * not restore any set earlier.
 */
#include "cli/common/VerboseDiagnostics.h"

#include <cstdio>
#include <string>

#include "base/Utf8.h"
#include "device/DriverFailure.h"
#include "engine/DriverFailureText.h"
#include "engine/host/Diagnostics.h"

namespace velora::cli {

VerboseDiagnostics::VerboseDiagnostics(bool on) : m_on(on) {
  if (!m_on) return;
  // The engine's line is written as it comes; the driver's line below gets a prefix and a newline.
  host::SetDiagnosticSink([](const wchar_t* line) {
    const std::string text = base::WideToUtf8ForDisplay(line);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  });
  SetDriverFailureObserver([](const DriverFailure& failure) {
    const std::string line = "velora: " + DescribeDriverFailure(failure) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  });
}

VerboseDiagnostics::~VerboseDiagnostics() {
  if (!m_on) return;
  SetDriverFailureObserver({});
  host::SetDiagnosticSink({});
}

}  // namespace velora::cli
