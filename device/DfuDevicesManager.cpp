/*
 * Maps the raw pointers that callers hold to shared devices. Open registers a device only after it
 * has opened, Request and CheckRequest borrow a reference through Find, and Close unlinks the
 * entry before closing the device. Driver calls run outside m_lock.
 */
#include "device/DfuDevicesManager.h"

#include <algorithm>
#include <new>

#include "device/LastErrorGuard.h"

namespace velora {

CDfuDevicesManager g_devicesManager;

// The list is emptied under the lock, but the devices are closed outside it. They are reset one by
// one because a vector's destructor promises no order.
CDfuDevicesManager::~CDfuDevicesManager() {
  std::vector<std::shared_ptr<CDfuDevice>> devices;
  {
    std::lock_guard guard(m_lock);
    devices.swap(m_devices);
  }
  for (std::shared_ptr<CDfuDevice>& device : devices) device.reset();  // first to last
}

// Compares addresses and does not dereference `device`, so a stale pointer can be looked up.
std::shared_ptr<CDfuDevice> CDfuDevicesManager::Find(const CDfuDevice* device) const {
  std::lock_guard guard(m_lock);
  for (const std::shared_ptr<CDfuDevice>& entry : m_devices) {
    if (entry.get() == device) return entry;
  }
  return nullptr;
}

DeviceStatus CDfuDevicesManager::Open(const wchar_t* path, CDfuDevice** device) {
  if (path == nullptr || *path == L'\0' || device == nullptr) return DEV_BAD_PARAMETER;
  LastErrorGuard keepError;
  std::shared_ptr<CDfuDevice> opened;
  try {
    opened = std::make_shared<CDfuDevice>(path);
  } catch (const std::bad_alloc&) {
    return DEV_BAD_PARAMETER;
  }
  const DeviceStatus status = opened->Open();
  keepError.Keep();
  if (status != DEV_OK) return status;  // the object goes with `opened`
  // The handle is given out only once its entry is stored. If the list cannot grow, `opened`
  // closes the device on return and *device stays untouched.
  try {
    std::lock_guard guard(m_lock);
    m_devices.push_back(opened);
  } catch (const std::bad_alloc&) {
    return DEV_BAD_PARAMETER;
  }
  *device = opened.get();
  return DEV_OK;
}

DeviceStatus CDfuDevicesManager::Request(CDfuDevice* device, const TransferRequest* request,
                                         void* data) {
  LastErrorGuard keepError;  // declared first: restores after the device reference is dropped
  const std::shared_ptr<CDfuDevice> registered = Find(device);
  if (!registered) return DEV_BAD_PARAMETER;
  const DeviceStatus status = registered->ControlRequest(request, data);
  // After a concurrent Close this may be the last reference, and dropping it destroys the device,
  // so the error is kept first.
  keepError.Keep();
  return status;
}

DeviceStatus CDfuDevicesManager::CheckRequest(CDfuDevice* device, const TransferRequest* request) {
  const std::shared_ptr<CDfuDevice> registered = Find(device);
  if (!registered) return DEV_BAD_PARAMETER;
  return registered->CheckRequest(request);
}

void CDfuDevicesManager::Close(CDfuDevice* device) {
  std::shared_ptr<CDfuDevice> removed;
  {
    std::lock_guard guard(m_lock);
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [device](const auto& entry) { return entry.get() == device; });
    if (it == m_devices.end()) return;
    // From here Find no longer returns the device. A request that found it earlier but gets its
    // lock after the close below ends in DEV_NOT_OPEN.
    removed = std::move(*it);
    m_devices.erase(it);  // later entries move up
  }
  removed->Close();  // waits for a request in flight on this device
}

std::size_t CDfuDevicesManager::Count() const {
  std::lock_guard guard(m_lock);
  return m_devices.size();
}

}  // namespace velora
