// The simulated bootloader, as tests, benchmarks and the demo see it.
//
// A simulated device is named by its whole path, "sim:" followed by optional comma-separated
// key=value settings (product=, block1=, block2=, info1=, info2=, app=, odm=, image1=,
// image2=, log=, unplug=, configs=, erase_delay_us=, write_delay_us=). Within one process the
// same path is the same device: its flash survives close and re-open. The driver back-end
// (SimDriverInterface) reaches it through OpenDriverInterface("sim:...").
//
// Thread rules: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velora::sim {

enum class FaultKind {
  RefuseTransfer,  // the driver refuses the request (IoControl answers false)
  ShortReply,      // the request moves one byte fewer than asked (an OUT moves 1 byte back)
  BadStatus,       // the request succeeds, but the next status byte is non-zero
  Unplug,          // the device is gone from this request on
};

inline constexpr int ANY_REQUEST = -1;

// Fires at the nth (1-based) control request whose bRequest is `request` (or any request),
// counted from the moment the fault is added; fires once.
struct Fault {
  FaultKind kind;
  int request = ANY_REQUEST;
  std::uint32_t nth = 1;
};

// One control request that reached the device, as the log= file records it.
struct ControlRecord {
  bool deviceToHost;
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  std::uint32_t length;
  std::vector<std::uint8_t> data;  // payload (OUT) or bytes returned (IN)
};

class SimDevice {
 public:
  virtual ~SimDevice() = default;

  virtual void InjectFault(const Fault& fault) = 0;
  virtual void ClearFaults() = 0;

  // Every control request that reached the device since creation or ClearLog.
  virtual std::vector<ControlRecord> Log() const = 0;
  virtual void ClearLog() = 0;

  // Flash of area type `area` (any value 0-255); unwritten bytes read as 0xFF.
  virtual std::vector<std::uint8_t> ReadFlash(std::uint8_t area, std::uint32_t address,
                                              std::uint32_t length) const = 0;
  virtual void WriteFlash(std::uint8_t area, std::uint32_t address,
                          const std::vector<std::uint8_t>& bytes) = 0;

  // Replaces the reply of a device-to-host request (its length is still the host's); for
  // feeding arbitrary replies to the host. An empty vector restores the modelled reply.
  virtual void SetReplyOverride(std::uint8_t request, std::vector<std::uint8_t> reply) = 0;

  // Plugged in or out: an unplugged device refuses every request and cannot be opened.
  virtual bool IsPlugged() const = 0;
  virtual void SetPlugged(bool plugged) = 0;

  // Driver interfaces currently open on this device.
  virtual int OpenInterfaces() const = 0;
};

// The device for `path` ("sim:..."), made on first use. Null when the settings are malformed.
std::shared_ptr<SimDevice> FindDevice(std::wstring_view path);

// Forgets every simulated device of the process (their image files are written back first).
void ForgetAllDevices();

}  // namespace velora::sim
