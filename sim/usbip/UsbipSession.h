// One USB/IP connection's conversation with one device: each command in, the replies out.
// A URB the device never answers (a time-out fault) is remembered until the host unlinks it,
// and CMD_UNLINK is answered either way, as the host waits for that answer before it gives
// the URB back. Portable: the caller reads the stream and writes the replies.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "sim/usbip/SimUsbDevice.h"
#include "sim/usbip/UsbipWire.h"

namespace velora::sim::usbip {

class UsbipSession {
 public:
  explicit UsbipSession(SimUsbDevice& device) : m_device(device) {}

  // Serves one command; `outData` holds its OutDataLength(command) bytes. Appends any reply to
  // `replies`. False when the device is gone: the connection is to be closed.
  bool Serve(const UsbipCommand& command, const std::uint8_t* outData,
             std::vector<std::uint8_t>& replies);

  // URBs submitted and not answered (awaiting their unlink).
  std::size_t Pending() const { return m_pending.size(); }

 private:
  SimUsbDevice& m_device;
  std::set<std::uint32_t> m_pending;
};

}  // namespace velora::sim::usbip
