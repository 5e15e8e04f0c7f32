// --verbose: the engine's diagnostic lines on stderr.
#pragma once

namespace velora::cli {

// Shows the engine's diagnostics on stderr while it lives, with `on`; without, it does nothing.
class VerboseDiagnostics {
 public:
  explicit VerboseDiagnostics(bool on);
  ~VerboseDiagnostics();
  VerboseDiagnostics(const VerboseDiagnostics&) = delete;
  VerboseDiagnostics& operator=(const VerboseDiagnostics&) = delete;

 private:
  bool m_on;
};

}  // namespace velora::cli
