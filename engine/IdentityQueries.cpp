#include "engine/IdentityQueries.h"

#include "engine/DeviceSession.h"
#include "engine/boot/BootCommands.h"

namespace velora {

std::int32_t QueryProductType(const wchar_t* devicePath, DeviceProductType* type) {
  DeviceSession device;
  if (!device.Open(devicePath)) return -1;
  if (type == nullptr) return -1;
  ProductReply product{};
  if (BootGetProduct(device.Get(), &product) != DEV_OK) return -1;
  *type = product.productId == KNOWN_PRODUCT_ID ? DEVICE_PRODUCT_KNOWN : DEVICE_PRODUCT_UNKNOWN;
  return 0;
}

std::int32_t QueryDeviceInfo(const wchar_t* devicePath, char* text32, char* text8) {
  DeviceSession device;
  if (!device.Open(devicePath)) return -1;
  return BootGetDeviceInfo(device.Get(), text32, text8) == DEV_OK ? 0 : -1;
}

std::int32_t QueryAppInfo(const wchar_t* devicePath, char* text32, DeviceODMType* odmType) {
  DeviceSession device;
  if (!device.Open(devicePath)) return -1;
  return BootGetAppInfo(device.Get(), text32, odmType) == DEV_OK ? 0 : -1;
}

}  // namespace velora
