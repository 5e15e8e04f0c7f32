// Keeps a driver call's last-error value for the caller while locks and memory are released
// after it: Keep() notes the value, the destructor puts it back if something changed it since.
#pragma once

#include <cstdint>

#include "device/backends/DriverInterface.h"

namespace velora {

class LastErrorGuard {
 public:
  LastErrorGuard() = default;
  LastErrorGuard(const LastErrorGuard&) = delete;
  LastErrorGuard& operator=(const LastErrorGuard&) = delete;
  ~LastErrorGuard() {
    if (m_kept && DriverLastError() != m_error) SetDriverLastError(m_error);
  }

  void Keep() {
    m_error = DriverLastError();
    m_kept = true;
  }

 private:
  std::uint32_t m_error = 0;
  bool m_kept = false;
};

}  // namespace velora
