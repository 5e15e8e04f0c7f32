// A simulated bootloader as a whole USB device: what a host sees on endpoint 0. It answers the
// standard requests of enumeration itself (descriptors, configuration, status) and carries every
// class request addressed to an interface to the simulated bootloader, as the Windows driver
// would, so that faults, unplug= and log= behave as they do for "sim:" paths. Anything else
// stalls. Lengths are strict: a transfer whose length differs from the setup packet's wLength,
// or whose direction differs from bmRequestType's, stalls without reaching the bootloader.
//
// Portable; one thread at a time (one connection serves one device).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Simulator.h"
#include "sim/usbip/UsbipWire.h"

namespace velora::sim::usbip {

enum class UrbOutcome {
  Done,     // answered: status OK with `data` (IN) and `actualLength`
  Stall,    // the device stalled the request
  Pending,  // the device never answers (a time-out fault): the host will unlink it
  Gone,     // the device was removed: the connection ends
};

struct UrbResult {
  UrbOutcome outcome = UrbOutcome::Stall;
  std::uint32_t actualLength = 0;
  std::vector<std::uint8_t> data;  // IN only
};

// The string descriptor indices the device descriptor names.
inline constexpr std::uint8_t STRING_MANUFACTURER = 1;
inline constexpr std::uint8_t STRING_PRODUCT = 2;
inline constexpr std::uint8_t STRING_SERIAL = 3;

class SimUsbDevice {
 public:
  // Opens the simulated bootloader of `path` ("sim:..."). Null, with *error one of the
  // SIM_ERROR_ values, when it cannot be opened.
  static std::unique_ptr<SimUsbDevice> Open(std::wstring_view path, std::uint32_t* error);

  // One control transfer: the setup packet, the transfer's direction and length as the URB
  // says, and for OUT its data.
  UrbResult Control(const std::array<std::uint8_t, 8>& setup, bool in, std::uint32_t length,
                    const std::uint8_t* outData);

  const std::array<std::uint8_t, 18>& DeviceDescriptor() const { return m_deviceDescriptor; }

  // The device as a USB/IP client lists it.
  ExportedDevice Export(const std::string& busid, std::uint32_t busnum, std::uint32_t devnum) const;

 private:
  SimUsbDevice(std::unique_ptr<SimInterface> sim, std::array<std::uint8_t, 18> deviceDescriptor,
               std::vector<std::vector<std::uint8_t>> configs, std::array<std::wstring, 4> strings);

  UrbResult Standard(const std::array<std::uint8_t, 8>& setup, bool in, std::uint32_t length);
  UrbResult GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t langId,
                          std::uint32_t length) const;
  UrbResult ClassRequest(const std::array<std::uint8_t, 8>& setup, bool in, std::uint32_t length,
                         const std::uint8_t* outData);

  std::unique_ptr<SimInterface> m_sim;
  std::array<std::uint8_t, 18> m_deviceDescriptor;
  std::vector<std::vector<std::uint8_t>> m_configs;  // full configuration descriptors
  std::array<std::wstring, 4> m_strings;             // by string index; [0] unused
  std::uint8_t m_configuration = 0;                  // 0: not configured
};

}  // namespace velora::sim::usbip
