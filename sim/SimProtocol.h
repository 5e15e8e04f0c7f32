// The bootloader as the simulated device runs it: its descriptors, the seven requests over
// sparse flash, the status byte and the replies. A plain model: no lock, no files, no faults;
// the device (SimBootloader) serialises every call under its own lock.
//
// The request codes, reply sizes and signatures below are the simulator's own copy of the
// command set, kept apart from the engine's header (engine/boot/BootCommands.h) on purpose:
// the simulator checks the engine independently, so a wrong value on either side shows up as
// a refused request instead of agreeing with itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "sim/SimFlash.h"
#include "sim/SimSettings.h"
#include "sim/Simulator.h"

namespace velora::sim {

inline constexpr std::uint8_t SIM_REQ_GET_STATUS = 1;
inline constexpr std::uint8_t SIM_REQ_GET_PRODUCT = 2;
inline constexpr std::uint8_t SIM_REQ_WRITE = 3;
inline constexpr std::uint8_t SIM_REQ_ERASE = 5;
inline constexpr std::uint8_t SIM_REQ_SECTION_INFO = 6;
inline constexpr std::uint8_t SIM_REQ_GET_DEVICE_INFO = 9;
inline constexpr std::uint8_t SIM_REQ_GET_APP_INFO = 11;

inline constexpr std::uint32_t SIM_DEVICE_INFO_SIGNATURE = 0x5B5A5B5A;
inline constexpr std::uint32_t SIM_APP_INFO_SIGNATURE = 0x675429AB;
inline constexpr std::uint32_t SIM_MAX_ERASE = 4096;
inline constexpr std::uint32_t SIM_OTHER_AREA_MAX_WRITE = 65536;  // area types other than 1 and 2

class SimProtocol {
 public:
  // Told of every range a request changed in flash; `stored` when bytes were programmed,
  // not only erased. The image files follow these changes.
  using ChangeListener = std::function<void(std::uint8_t area, std::uint32_t address,
                                            std::uint32_t length, bool stored)>;

  SimProtocol(const SimSettings& settings, SimFlash& flash, ChangeListener onChange)
      : m_settings(settings), m_flash(flash), m_onChange(std::move(onChange)) {}

  // Runs one request; empty when the device stalls it. A device-to-host request answers its
  // reply, a host-to-device one an empty vector. A stalled request changes nothing.
  std::optional<std::vector<std::uint8_t>> Serve(bool deviceToHost, std::uint8_t request,
                                                 std::uint16_t value, std::uint16_t index,
                                                 const std::uint8_t* payload, std::uint32_t length);

  void SetReplyOverride(std::uint8_t request, std::vector<std::uint8_t> reply);

  // The byte the next status request answers.
  std::uint8_t Status() const { return m_status; }
  void SetStatus(std::uint8_t status) { m_status = status; }

  std::array<std::uint8_t, 18> DeviceDescriptor() const;
  std::vector<std::uint8_t> ConfigDescriptor(std::uint8_t index) const;

 private:
  std::optional<std::vector<std::uint8_t>> Write(std::uint8_t area, std::uint32_t address,
                                                 const std::uint8_t* payload, std::uint32_t length);
  std::optional<std::vector<std::uint8_t>> Erase(std::uint8_t area, std::uint32_t address,
                                                 const std::uint8_t* payload, std::uint32_t length);
  std::vector<std::uint8_t> ProductReply() const;
  std::vector<std::uint8_t> DeviceInfoReply() const;
  std::vector<std::uint8_t> AppInfoReply() const;

  const SimSettings& m_settings;
  SimFlash& m_flash;
  ChangeListener m_onChange;
  std::uint8_t m_status = SIM_STATUS_OK;
  std::map<std::uint8_t, std::vector<std::uint8_t>> m_overrides;
};

}  // namespace velora::sim
