// CDfuDevicesManager: the process's registry of opened devices, g_devicesManager.
//
// Devices are held by shared ownership: a request in flight keeps its device alive while a
// concurrent DeviceClose removes it, and the close then waits for the request on the
// device's own lock. The registry lock covers only searches and changes of the list, never
// driver I/O, so requests to different devices never wait for each other.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "device/CObject.h"
#include "device/DfuDevice.h"
#include "device/protocol/DeviceStatus.h"
#include "device/protocol/DriverProtocol.h"

namespace velora {

class CDfuDevicesManager : public CObject {
 public:
  CDfuDevicesManager() = default;
  // Deletes (and so closes) every device still registered.
  ~CDfuDevicesManager() override;

  // Operations
  DeviceStatus Open(const wchar_t* path, CDfuDevice** device);
  DeviceStatus Request(CDfuDevice* device, const TransferRequest* request, void* data);
  DeviceStatus CheckRequest(CDfuDevice* device, const TransferRequest* request);
  void Close(CDfuDevice* device);

  // Attributes
  std::size_t Count() const;

 private:
  // The registered device whose identity is `device`, or null.
  std::shared_ptr<CDfuDevice> Find(const CDfuDevice* device) const;

  mutable std::mutex m_lock;                           // covers m_devices
  std::vector<std::shared_ptr<CDfuDevice>> m_devices;  // in the order they were opened
};

extern CDfuDevicesManager g_devicesManager;

}  // namespace velora
