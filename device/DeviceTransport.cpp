/*
 * Offers the device operations as free functions over g_devicesManager, the registry that looks up
 * each handle and does the work, so callers need only the opaque pointer.
 */
#include "device/DeviceTransport.h"

#include "device/DfuDevicesManager.h"
#include "device/backends/DriverInterface.h"

namespace velora {

DeviceStatus DeviceOpen(const wchar_t* path, CDfuDevice** device) {
  return g_devicesManager.Open(path, device);
}

DeviceStatus DeviceRequest(CDfuDevice* device, const TransferRequest* request, void* data) {
  return g_devicesManager.Request(device, request, data);
}

DeviceStatus DeviceCheckRequest(CDfuDevice* device, const TransferRequest* request) {
  return g_devicesManager.CheckRequest(device, request);
}

DeviceStatus DeviceClose(CDfuDevice* device) {
  g_devicesManager.Close(device);
  return DEV_OK;
}

std::size_t DeviceRegistryCount() {
  return g_devicesManager.Count();
}

// Reads the driver layer's error directly, with no handle and no registry lock.
std::uint32_t DeviceLastError() {
  return DriverLastError();
}

}  // namespace velora
