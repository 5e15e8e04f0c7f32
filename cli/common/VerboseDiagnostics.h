// --verbose: the engine's diagnostic lines and every failed driver call on stderr.
#pragma once

namespace velora::cli {

// Shows the engine's diagnostics and each failure of the transport (from the thread that met
// it, as it happens) on stderr while it lives, with `on`; without, it does nothing.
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
