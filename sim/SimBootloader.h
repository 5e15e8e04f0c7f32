// One simulated bootloader device: the locked façade over its parts. It owns the flash, the
// bootloader model (SimProtocol), fault injection (SimFaultInjector), the image files
// (SimImageFiles) and the request record (SimRequestLog), and serialises everything they do
// under one lock. The driver side (Attach, Detach, IoControl) is what an open interface uses.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimFaults.h"
#include "sim/SimFlash.h"
#include "sim/SimImageFiles.h"
#include "sim/SimProtocol.h"
#include "sim/SimRequestLog.h"
#include "sim/SimSettings.h"
#include "sim/Simulator.h"

namespace velora::sim {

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

  // Driver side. Attach opens the device for one interface and gives the plug generation it
  // belongs to; requests of an older generation fail as after an unplug. 0, with *error set,
  // when the device is unplugged (SIM_ERROR_FILE_NOT_FOUND) or already held by an interface
  // of the present generation (SIM_ERROR_BUSY): the driver opens a device for one program at
  // a time. Detach takes the generation Attach gave.
  std::uint64_t Attach(std::uint32_t* error);
  void Detach(std::uint64_t generation);
  std::uint32_t IoControl(std::uint64_t generation, std::uint32_t code, const void* in,
                          std::uint32_t inSize, void* out, std::uint32_t outSize,
                          std::uint32_t* returned);

 private:
  explicit SimBootloader(SimSettings settings);
  void UnplugLocked();
  std::uint32_t ControlTransfer(const std::uint8_t* in, std::uint32_t inSize, void* out,
                                std::uint32_t outSize, std::uint32_t* returned);

  const SimSettings m_settings;
  mutable std::mutex m_lock;  // every member below
  SimFlash m_flash;
  SimImageFiles m_images;
  SimProtocol m_protocol;  // changes m_flash and tells m_images
  SimFaultInjector m_faults;
  SimRequestLog m_log;
  bool m_plugged = true;
  std::uint64_t m_generation = 1;
  std::uint32_t m_served = 0;  // control requests that reached the device
  int m_openInterfaces = 0;
  // The generation whose interface holds the device; 0 when none does. An interface from
  // before an unplug holds nothing: the device came back as a new one.
  std::uint64_t m_heldGeneration = 0;
};

}  // namespace velora::sim
