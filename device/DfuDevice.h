// CDfuDevice: one bootloader device reached through a driver interface.
//
// Every public operation takes the device's own lock, so that a close never overlaps a
// request in flight and requests on one device run one after another. Failed driver calls
// are handed to the failure observer (DriverFailure.h) after the lock is released.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/CObject.h"
#include "device/DriverFailure.h"
#include "device/backends/DriverInterface.h"
#include "device/protocol/DeviceStatus.h"
#include "device/protocol/DriverProtocol.h"

namespace velora {

class LastErrorGuard;

inline constexpr std::uint32_t DEVICE_DESCRIPTOR_SIZE = 18;
inline constexpr std::uint32_t CONFIG_DESCRIPTOR_SLOT = 512;

class CDfuDevice : public CObject {
 public:
  explicit CDfuDevice(const wchar_t* path);
  ~CDfuDevice() override;

  // Operations
  // Opens the interface path and reads the descriptors. DEV_OPEN_FAILED when the path does
  // not open, DEV_DESCRIPTOR_FAILED when a descriptor cannot be read (the interface is then
  // closed again). On an open device it does nothing and answers DEV_OK.
  DeviceStatus Open();

  // Carries one control transfer; see DeviceRequest.
  DeviceStatus ControlRequest(const TransferRequest* request, void* data);

  // Asks the driver interface whether it could carry this transfer; see DeviceCheckRequest.
  DeviceStatus CheckRequest(const TransferRequest* request);

  // Releases the descriptors and the interface; nothing on a closed device.
  void Close();

  // Attributes (diagnostics and tests)
  bool IsOpen() const;
  const std::wstring& InterfacePath() const { return m_interfacePath; }
  std::array<std::uint8_t, DEVICE_DESCRIPTOR_SIZE> DeviceDescriptor() const;
  std::uint32_t ConfigCount() const;
  // Slot `index` as read (512 bytes, zero past what the driver returned); empty if none.
  std::vector<std::uint8_t> ConfigSlot(std::uint32_t index) const;

 private:
  // `failure` tells what went wrong when the result is not DEV_OK.
  DeviceStatus ReadDescriptors(std::optional<DriverFailure>& failure);
  DeviceStatus ControlRequestLocked(const TransferRequest* request, void* data,
                                    LastErrorGuard& keepError,
                                    std::optional<DriverFailure>& failure);
  void CloseLocked();

  const std::wstring m_interfacePath;
  mutable std::mutex m_lock;  // every member below
  std::unique_ptr<DriverInterface> m_driverHandle;
  bool m_isOpen = false;
  std::array<std::uint8_t, DEVICE_DESCRIPTOR_SIZE> m_deviceDescriptor{};
  std::unique_ptr<std::uint8_t[]> m_configDescriptors;
  std::uint32_t m_configCount = 0;
};

}  // namespace velora
