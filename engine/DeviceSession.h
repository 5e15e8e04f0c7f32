// An opened device held for the length of one run or query; closed on every path out.
#pragma once

#include "device/DeviceTransport.h"

namespace velora {

class DeviceSession {
 public:
  DeviceSession() = default;
  ~DeviceSession() { Close(); }
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  bool Open(const wchar_t* path) { return DeviceOpen(path, &m_device) == DEV_OK; }
  CDfuDevice* Get() const { return m_device; }
  void Close() {
    if (m_device != nullptr) {
      DeviceClose(m_device);
      m_device = nullptr;
    }
  }

 private:
  CDfuDevice* m_device = nullptr;
};

}  // namespace velora
