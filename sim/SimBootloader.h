// One simulated bootloader device: descriptors, the seven bootloader requests over sparse
// flash, fault injection, the request log and the image files.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimFlash.h"
#include "sim/SimSettings.h"
#include "sim/Simulator.h"

namespace velora::sim {

// Bootloader request codes the device understands.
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

class SimBootloader final : public SimDevice {
 public:
  // Null, with `problem` naming the file and the reason, when an image file cannot be read,
  // is larger than an area or could not be saved.
  static std::shared_ptr<SimBootloader> Create(SimSettings settings, std::string& problem);
  ~SimBootloader() override;

  // SimDevice
  void InjectFault(const Fault& fault) override;
  void ClearFaults() override;
  std::vector<ControlRecord> Log() const override;
  void ClearLog() override;
  std::vector<std::uint8_t> ReadFlash(std::uint8_t area, std::uint32_t address,
                                      std::uint32_t length) const override;
  void WriteFlash(std::uint8_t area, std::uint32_t address,
                  const std::vector<std::uint8_t>& bytes) override;
  void SetReplyOverride(std::uint8_t request, std::vector<std::uint8_t> reply) override;
  bool IsPlugged() const override;
  void SetPlugged(bool plugged) override;
  int OpenInterfaces() const override;
  std::uint8_t Status() const override;
  std::size_t StoredPages() const override;
  bool SaveImages() override;

  // Driver side. Attach gives the plug generation the interface belongs to (0 when the
  // device is unplugged); requests of an older generation fail as after an unplug.
  std::uint64_t Attach();
  void Detach();
  std::uint32_t IoControl(std::uint64_t generation, std::uint32_t code, const void* in,
                          std::uint32_t inSize, void* out, std::uint32_t outSize,
                          std::uint32_t* returned);

 private:
  struct PendingFault {
    Fault fault;
    std::uint32_t seen = 0;
  };
  struct FiredFaults {
    bool refuse = false;
    bool shortReply = false;
    bool badStatus = false;
    bool unplug = false;
  };
  struct Image {
    std::wstring path;
    std::uint32_t extent = 0;  // bytes the file must hold to keep everything stored
    bool dirty = false;
  };

  explicit SimBootloader(SimSettings settings);
  bool LoadImage(std::uint8_t area, std::string& problem);
  bool SaveImagesLocked();
  void MarkChanged(std::uint8_t area, std::uint32_t address, std::uint32_t length, bool stored);
  void UnplugLocked();

  std::uint32_t ControlTransfer(const std::uint8_t* in, std::uint32_t inSize, void* out,
                                std::uint32_t outSize, std::uint32_t* returned);
  FiredFaults CountFaults(std::uint8_t request);
  // Runs one request on the device; empty when the device stalls it. A device-to-host
  // request answers its reply, a host-to-device one an empty vector.
  std::optional<std::vector<std::uint8_t>> Serve(bool deviceToHost, std::uint8_t request,
                                                 std::uint16_t value, std::uint16_t index,
                                                 const std::uint8_t* payload, std::uint32_t length);
  std::optional<std::vector<std::uint8_t>> Write(std::uint8_t area, std::uint32_t address,
                                                 const std::uint8_t* payload, std::uint32_t length);
  std::optional<std::vector<std::uint8_t>> Erase(std::uint8_t area, std::uint32_t address,
                                                 const std::uint8_t* payload, std::uint32_t length);
  std::vector<std::uint8_t> ProductReply() const;
  std::vector<std::uint8_t> DeviceInfoReply() const;
  std::vector<std::uint8_t> AppInfoReply() const;
  void Record(ControlRecord record);

  std::array<std::uint8_t, 18> DeviceDescriptor() const;
  std::vector<std::uint8_t> ConfigDescriptor(std::uint8_t index) const;

  const SimSettings m_settings;
  mutable std::mutex m_lock;  // every member below
  SimFlash m_flash;
  std::array<Image, 2> m_images;  // areas 1 and 2
  std::uint8_t m_status = SIM_STATUS_OK;
  std::vector<PendingFault> m_faults;
  std::deque<ControlRecord> m_log;
  std::size_t m_logBytes = 0;  // data bytes held by m_log
  bool m_logProblemReported = false;
  std::map<std::uint8_t, std::vector<std::uint8_t>> m_overrides;
  bool m_plugged = true;
  std::uint64_t m_generation = 1;
  std::uint32_t m_served = 0;  // control requests that reached the device
  int m_openInterfaces = 0;
};

}  // namespace velora::sim
